#!/usr/bin/env python3
"""The replay page measured in headless Chromium on loopback (a benchmark, run by hand).

    bench/replay/replay_page.py SERVER TOOL [--runs N] [--screenshots DIR]

A zelvar-server on 127.0.0.1 gets a battlefront from `zelvar-tool autoplay`, synced with the
game's own client, and one more record of 1,000 actions (the most an upload takes): an autoplay
win with flag and unflag pairs on a mine inserted after its first click, gaps of 50 to 250 ms,
uploaded by a second device. Then, N times each:
  - navigation to the first drawn board: performance.now() at the first animation frame after the
    board is drawn (from the navigation's start);
  - frame times while the 1,000-action record plays at 4x: requestAnimationFrame deltas from
    the start of play to the last action;
and the server's time to answer /replay/UUID/data for that record.
With --screenshots DIR: the page in portrait, landscape and dark, mid-game, as PNG files.
"""
import json
import os
import random
import ssl
import statistics
import sys
import time
import urllib.request
import uuid as uuidlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'server'))
import replay_browser_test as t  # noqa: E402  (its server start, browser and helpers)


def request(port, cafile, method, path, body=None, token=None):
    context = ssl.create_default_context(cafile=cafile)
    headers = {'Content-Type': 'application/json'}
    if token:
        headers['Authorization'] = 'Bearer ' + token
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request('https://127.0.0.1:%d%s' % (port, path), data=data, method=method, headers=headers)
    with urllib.request.urlopen(req, context=context) as reply:
        return reply.headers, json.loads(reply.read())


def long_record(port, cafile, battlefront, actions_wanted=1000, name='One thousand actions'):
    """Uploads, as another device, a copy of the battlefront's longest record with recorded gaps of
    50 to 250 ms, padded to `actions_wanted` actions (when it has fewer); its uuid and length."""
    headers, _ = request(port, cafile, 'POST', '/device', {
        'deviceUuid': 'bench-replay-device', 'platform': 'linux', 'locale': 'en_US',
        'appInfo': {'version': '0.1.0', 'build': '1'}, 'platformInfo': {},
        'screenInfo': {'width': 0, 'height': 0, 'dpi': 0.0}})
    token = headers['Authorization'][7:]
    request(port, cafile, 'PATCH', '/device/nickname', {'nickname': 'Sapper'}, token=token)
    # The synced battlefront's data, read with the game's own format.
    _, all_data = request(port, cafile, 'GET', '/battlefront/%s/all' % battlefront, token=token)
    data = all_data['data']
    record = max(data['gameRecords'], key=lambda r: len(r['actions']))
    the_map = next(m for m in data['maps'] if m['uuid'] == record['mapUuid'])
    bits = __import__('base64').b64decode(the_map['bitmapBase64'])
    mine = next(i for i in range(480) if bits[i // 8] & (0x80 >> (i % 8)))
    actions = record['actions']
    pad = max(0, actions_wanted - len(actions))
    pad -= pad % 2
    flags = []
    for k in range(pad):
        flags.append({'s': 0, 'x': mine % 16, 'y': mine // 16, 'a': 1, 't': 0})
    actions = actions[:2] + flags + actions[2:]
    rng = random.Random(7)
    for i, a in enumerate(actions):
        a['s'] = i + 1
        a['t'] = 0 if i == 0 else rng.randint(50, 250)
    new_map, new_record, new_front = str(uuidlib.uuid4()), str(uuidlib.uuid4()), str(uuidlib.uuid4())
    m = dict(the_map, uuid=new_map, battlefrontUuid=new_front)
    m.pop('previousMapUuid', None)
    m.pop('lastSyncAt', None)
    g = {'uuid': new_record, 'mapUuid': new_map, 'startTime': record['startTime'], 'endTime': record['endTime'],
         'isCompleted': True, 'isWin': True, 'totalActions': len(actions) - 1,
         'durationSeconds': sum(a['t'] for a in actions) // 1000, 'actions': actions,
         'lastModifiedTime': record['endTime'], 'miningMethod': 1, 'locked': False}
    front = {'uuid': new_front, 'name': name, 'createdAt': record['startTime'],
             'lastUpdated': record['endTime'], 'latestLevel': the_map['level'] + 1, 'isCompleted': False,
             'locked': False, 'origin': 0, 'miningMethod': 1, 'remoteLatestLevel': 0}
    request(port, cafile, 'POST', '/battlefront',
            {'battlefront': front, 'maps': [m], 'records': [g], 'isPartial': False}, token=token)
    return new_record, len(actions)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p * (len(values) - 1))))]


# Where the first board's time goes, from the navigation's start: the HTML received, the script
# received, the record's JSON asked for and received.
BREAKDOWN_SCRIPT = '''
const nav = performance.getEntriesByType('navigation')[0];
const res = performance.getEntriesByType('resource');
const script = res.find(e => e.name.endsWith('/replay.js'));
const data = res.find(e => e.name.endsWith('/data'));
return {html: nav.responseEnd, script: script.responseEnd, dataStart: data.startTime, dataEnd: data.responseEnd};
'''


FRAMES_SCRIPT = '''
window.benchFrames = [];
let last = performance.now();
function tick(now) {
  window.benchFrames.push(now - last);
  last = now;
  const r = window.zelvarReplay;
  if (r.index < r.total) requestAnimationFrame(tick); else window.benchDone = true;
}
requestAnimationFrame(tick);
'''


def main():
    server, tool = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[sys.argv.index('--runs') + 1]) if '--runs' in sys.argv else 3
    shots = sys.argv[sys.argv.index('--screenshots') + 1] if '--screenshots' in sys.argv else None
    work = t.tempfile.mkdtemp(prefix='zelvar-replay-bench-')
    proc = driver = None
    try:
        proc, port = t.start_server(server, work)
        cert = os.path.join(work, 'srv', 'server.crt')
        store = os.path.join(work, 'player')
        os.makedirs(store)
        t.run(tool, 'autoplay', '--data-dir', store, '--battlefronts', '1', '--levels', '3', '--seed', '3')
        records = [json.loads(line) for line in t.run(tool, 'replay', 'list', '--data-dir', store).splitlines()]
        cloud = [tool, 'cloud', '--api', 'https://127.0.0.1:%d' % port, '--ca', cert, '--data-dir', store]
        t.run(*cloud, 'register')
        t.run(*cloud, 'nickname', 'Sapper')
        t.run(*cloud, 'sync')
        record, count = long_record(port, cert, records[0]['battlefront'])

        served = []
        for _ in range(20):
            start = time.perf_counter()
            request(port, cert, 'GET', '/replay/%s/data' % record)
            served.append((time.perf_counter() - start) * 1000)

        driver = t.browser(work, cert)
        url = 'https://127.0.0.1:%d/replay/%s' % (port, record)
        first, frames, parts = [], [], []
        for _ in range(runs):
            driver.get(url)
            t.wait_for(driver, 'return window.zelvarFirstBoardMs !== undefined', 30, 'the first board')
            first.append(driver.execute_script('return window.zelvarFirstBoardMs'))
            parts.append(driver.execute_script(BREAKDOWN_SCRIPT))
            driver.find_element(t.By.CSS_SELECTOR, '.speed[data-speed="4"]').click()
            driver.execute_script(FRAMES_SCRIPT)
            driver.find_element(t.By.ID, 'play').click()
            t.wait_for(driver, 'return window.benchDone === true', 600, 'the record to play')
            frames += driver.execute_script('return window.benchFrames.slice(1)')
        print('record: %d actions, recorded gaps 50-250 ms, played at 4x' % count)
        print('GET /replay/UUID/data: median %.1f ms, p95 %.1f ms (%d requests, TLS connection each)' %
              (statistics.median(served), percentile(served, 0.95), len(served)))
        print('navigation to first drawn board: median %.0f ms, max %.0f ms (%d runs)' %
              (statistics.median(first), max(first), runs))
        for key in ('html', 'script', 'dataStart', 'dataEnd'):
            print('  %-9s median %.0f ms' % (key, statistics.median(p[key] for p in parts)))
        print('frames while playing: %d, p50 %.1f ms, p95 %.1f ms, p99 %.1f ms, max %.1f ms' %
              (len(frames), percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 0.99),
               max(frames)))

        if shots:
            os.makedirs(shots, exist_ok=True)
            short, _ = long_record(port, cert, records[0]['battlefront'], 0, 'Northern front')
            for name, size, dark in (('replay-portrait', (540, 960), False),
                                     ('replay-landscape', (1280, 720), False),
                                     ('replay-dark', (540, 960), True)):
                driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {
                    'features': [{'name': 'prefers-color-scheme', 'value': 'dark' if dark else 'light'}]})
                driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                    'width': size[0], 'height': size[1], 'deviceScaleFactor': 1, 'mobile': False})
                driver.get('https://127.0.0.1:%d/replay/%s' % (port, short))
                t.wait_for(driver, 'return window.zelvarReplay && window.zelvarReplay.ready', 20, 'the record')
                total = driver.execute_script('return window.zelvarReplay.total')
                driver.execute_script('const s = document.getElementById("position"); s.value = String(%d); '
                                      's.dispatchEvent(new Event("input"));' % int(total * 0.6))
                time.sleep(0.3)
                driver.save_screenshot(os.path.join(shots, name + '.png'))
                print('screenshot', os.path.join(shots, name + '.png'))
        return 0
    finally:
        t.stop(driver, proc, work)


if __name__ == '__main__':
    sys.exit(main())
