#!/usr/bin/env python3
"""The replay page in a real browser (Debian's headless Chromium driven by chromium-driver).

A player's store made by `zelvar-tool autoplay`, one battlefront renamed to an HTML text, is
registered and synced with the game's own client against a zelvar-server on 127.0.0.1; the
page of an uploaded record is opened through its link and played to the end at 4x; its board
must equal, cell by cell, the board `zelvar-tool replay board` gets from the engine's replay of
the same record, after stepping back and forward as well. The name must show as text.

    replay_browser_test.py SERVER TOOL
Exit 77 (skipped) only when no Chromium, ChromeDriver or Selenium is installed here.
"""
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HOSTILE_NAME = '<img src=x onerror=alert(1)>'


def skip(reason):
    print('SKIP: ' + reason)
    sys.exit(77)


try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    # Debian's python3-selenium belongs to the system's Python; another python3 may come first.
    if os.path.realpath(sys.executable) != os.path.realpath('/usr/bin/python3') and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    skip('python3-selenium is not installed (scripts/setup installs it)')

CHROMIUM = shutil.which('chromium') or '/usr/bin/chromium'
CHROMEDRIVER = shutil.which('chromedriver') or '/usr/bin/chromedriver'
if not os.path.exists(CHROMIUM) or not os.path.exists(CHROMEDRIVER):
    skip('chromium and chromium-driver are not installed (scripts/setup installs them)')


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


SERVE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'serve')


def start_server(server, work):
    """Starts the server on a free port as the scripts do (serve_start of scripts/serve); the
    process returned is the shell that waits for it and stops it when terminated."""
    err = os.path.join(work, 'server.err')
    script = ('source "$1"; shift; serve_start "$@" || exit 1; '
              'trap \'kill "$serve_pid"; wait "$serve_pid"; exit 0\' TERM; '
              'echo "$serve_port"; exec >&-; wait "$serve_pid"')
    proc = subprocess.Popen(['bash', '-c', script, 'serve_start', SERVE, os.path.join(work, 'server.out'), err, server,
                             '--data-dir', os.path.join(work, 'srv'), '--port', '0', '--quiet',
                             '--rate-per-address', '0', '--rate-per-token', '0'], stdout=subprocess.PIPE, text=True)
    port = proc.stdout.readline().strip()
    if not port:
        proc.wait(10)
        raise Failure('the server did not start: ' + open(err).read())
    return proc, int(port)


def spki_hash(cert):
    """Base64 of the SHA-256 of the certificate's public key, as Chromium names a key to trust."""
    pem = run('openssl', 'x509', '-in', cert, '-noout', '-pubkey')
    der = subprocess.run(['openssl', 'pkey', '-pubin', '-outform', 'der'], input=pem.encode(), check=True,
                         capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def browser(work, cert):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--disable-dev-shm-usage', '--window-size=900,1100',
                 '--user-data-dir=' + os.path.join(work, 'chromium-profile'),
                 # The test server's own key only: any other certificate error still stops a page.
                 '--ignore-certificate-errors-spki-list=' + spki_hash(cert)):
        options.add_argument(flag)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)


def wait_for(driver, script, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if driver.execute_script(script):
            return
        time.sleep(0.05)
    raise Failure('timed out waiting for ' + what)


def stop(driver, proc, work):
    """Ends the browser and the server, if they started, and removes the work folder."""
    if driver is not None:
        driver.quit()
    if proc is not None:
        proc.terminate()
        proc.wait(10)
    shutil.rmtree(work, ignore_errors=True)


def engine_board(tool, store, record, after):
    return json.loads(run(tool, 'replay', 'board', '--data-dir', store, '--record', record, '--after', str(after)))


def compare(driver, tool, store, record, label):
    """The page's board, its drawn cells and its mine counter against the engine's replay."""
    index = driver.execute_script('return window.zelvarReplay.index')
    expected = engine_board(tool, store, record, index)
    states = driver.execute_script('return window.zelvarReplay.board()')
    check(states == expected['states'],
          '%s: the board after %d actions differs from the engine at cells %s' %
          (label, index, [i for i in range(480) if states[i] != expected['states'][i]][:10]))
    drawn = driver.execute_script(
        'return Array.from(document.querySelectorAll("#board .cell"), '
        'c => [Number(c.dataset.x), Number(c.dataset.y), Number(c.dataset.state), '
        # the cell's own text, without the countdown of the cooling mask on the next action's cell
        'Array.from(c.childNodes).filter(n => n.nodeType === 3).map(n => n.data).join("")])')
    check(len(drawn) == 480, '%s: %d cells drawn, not 480' % (label, len(drawn)))
    for x, y, state, text in drawn:
        i = y * 16 + x
        check(state == expected['states'][i], '%s: cell (%d, %d) drawn in state %d, engine %d' %
              (label, x, y, state, expected['states'][i]))
        value = expected['values'][i]
        shown = str(value) if state == 1 and 1 <= value <= 8 else ''
        check(text == shown, '%s: cell (%d, %d) shows %r, engine %r' % (label, x, y, text, shown))
    mines = driver.execute_script('return document.getElementById("counter-mines").dataset.value')
    check(int(mines) == expected['remainingMines'], '%s: mine counter %s, engine %d' %
          (label, mines, expected['remainingMines']))
    return index


def main():
    server, tool = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix='zelvar-replay-browser-')
    proc = driver = None
    try:
        proc, port = start_server(server, work)
        cert = os.path.join(work, 'srv', 'server.crt')
        store = os.path.join(work, 'player')
        os.makedirs(store)
        run(tool, 'autoplay', '--data-dir', store, '--battlefronts', '1', '--levels', '2', '--seed', '3')
        records = [json.loads(line) for line in run(tool, 'replay', 'list', '--data-dir', store).splitlines()]
        won = [r for r in records if r['won']]
        check(won, 'autoplay left no won record')
        run(tool, 'rename', '--data-dir', store, '--battlefront', won[0]['battlefront'], '--name', HOSTILE_NAME)
        cloud = [tool, 'cloud', '--api', 'https://127.0.0.1:%d' % port, '--ca', cert, '--data-dir', store]
        run(*cloud, 'register')
        sync = subprocess.run(cloud + ['sync'], capture_output=True, text=True)
        check(sync.returncode == 0 and '同步成功' in sync.stderr, 'sync failed: ' + sync.stderr[-2000:])
        record = max(won, key=lambda r: r['actions'])['record']

        driver = browser(work, cert)
        driver.get('https://127.0.0.1:%d/replay/%s' % (port, record))
        wait_for(driver, 'return window.zelvarReplay && window.zelvarReplay.ready', 20, 'the record to load')
        total = driver.execute_script('return window.zelvarReplay.total')
        check(total == max(r['actions'] for r in won), 'the page holds %d actions' % total)

        # The name is shown as text and made no element (nor ran anything).
        name = driver.find_element(By.ID, 'name')
        check(name.text == HOSTILE_NAME, 'the name shows as %r' % name.text)
        check(driver.execute_script('return document.getElementById("name").children.length') == 0,
              'the name made an element')
        check(driver.execute_script('return document.getElementsByTagName("img").length') == 0,
              'an image element was made')
        try:
            driver.switch_to.alert
            raise Failure('an alert ran')
        except NoAlertPresentException:
            pass

        # Play to the end at 4x.
        driver.find_element(By.CSS_SELECTOR, '.speed[data-speed="4"]').click()
        check(driver.execute_script('return window.zelvarReplay.speed') == 4, 'the speed is not 4x')
        driver.find_element(By.ID, 'play').click()
        wait_for(driver, 'return window.zelvarReplay.playing || window.zelvarReplay.index > 0', 5, 'play to start')
        wait_for(driver, 'const r = window.zelvarReplay; return r.index === r.total && !r.playing', 120,
                 'the replay to end')
        check(compare(driver, tool, store, record, 'end') == total, 'the replay did not end at the last action')
        check(driver.execute_script('return document.getElementById("board").dataset.gameState') == '2',
              'the end is not a win')

        # Step back and forward with the keys, the buttons and the slider.
        body = driver.find_element(By.TAG_NAME, 'body')
        for _ in range(5):
            body.send_keys(Keys.ARROW_LEFT)
        check(compare(driver, tool, store, record, 'five steps back') == total - 5, 'five steps back')
        body.send_keys(Keys.ARROW_RIGHT)
        body.send_keys(Keys.ARROW_RIGHT)
        check(compare(driver, tool, store, record, 'two steps forward') == total - 3, 'two steps forward')
        driver.find_element(By.ID, 'back').click()
        check(compare(driver, tool, store, record, 'back button') == total - 4, 'the back button')
        driver.execute_script('const s = document.getElementById("position"); s.value = String(%d); '
                              's.dispatchEvent(new Event("input"));' % (total // 2))
        check(compare(driver, tool, store, record, 'slider') == total // 2, 'the slider')
        driver.find_element(By.ID, 'forward').click()
        check(compare(driver, tool, store, record, 'forward button') == total // 2 + 1, 'the forward button')
        body.send_keys(Keys.HOME)
        check(compare(driver, tool, store, record, 'start') == 0, 'back to the start')
        body.send_keys(Keys.SPACE)
        wait_for(driver, 'const r = window.zelvarReplay; return r.index === r.total && !r.playing', 120,
                 'Space to play to the end')
        check(compare(driver, tool, store, record, 'end again') == total, 'Space played to the end')

        # A landscape window turns the board a quarter turn anticlockwise, as the game does: the
        # top-left cell is (15, 0) and the top-right one (15, 29).
        driver.set_window_size(1280, 720)
        wait_for(driver, 'return document.getElementById("board").dataset.orientation === "landscape"', 10,
                 'the landscape board')
        corners = driver.execute_script(
            'const cells = Array.from(document.querySelectorAll("#board .cell"), '
            'c => [c.getBoundingClientRect(), Number(c.dataset.x), Number(c.dataset.y)]);'
            'const top = Math.min(...cells.map(c => c[0].top));'
            'const row = cells.filter(c => c[0].top === top).sort((a, b) => a[0].left - b[0].left);'
            'return [row.length, [row[0][1], row[0][2]], [row[row.length - 1][1], row[row.length - 1][2]]];')
        check(corners == [30, [15, 0], [15, 29]], 'the landscape board\'s top row: %s' % corners)
        check(compare(driver, tool, store, record, 'landscape') == total, 'the board after turning')

        # Nothing the page did was refused by its own policy, and no script failed.
        problems = [e['message'] for e in driver.get_log('browser') if e['level'] in ('SEVERE', 'WARNING')]
        check(not problems, 'the browser reported: %s' % problems)

        # A link to a record the server does not hold says so.
        driver.get('https://127.0.0.1:%d/replay/00000000-0000-4000-8000-000000000000' % port)
        wait_for(driver, 'return document.getElementById("app").dataset.ready === "error"', 20, 'the 404 message')
        check('not on this server' in driver.find_element(By.ID, 'status').text, 'no message for an unknown record')
        print('replay page: %d actions played at 4x, stepped and compared with the engine' % total)
        return 0
    except (Failure, subprocess.CalledProcessError) as e:
        detail = e.stderr if isinstance(e, subprocess.CalledProcessError) else ''
        print('FAIL: %s %s' % (e, detail or ''), file=sys.stderr)
        err = os.path.join(work, 'server.err')
        if os.path.exists(err):
            print(open(err).read()[-2000:], file=sys.stderr)
        return 1
    finally:
        stop(driver, proc, work)


if __name__ == '__main__':
    sys.exit(main())
