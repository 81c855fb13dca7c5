// The replay page: fetches one game record with the board's changes after each of its actions
// (worked out on the server by the game's own replay) and plays them back in the recorded
// rhythm. The page applies states only; it knows no rule of the game. Player texts (names,
// nicknames, descriptions) reach the page through textContent alone.
'use strict';
(() => {
  const W = 16, H = 30, N = W * H;
  const HIDDEN = 0, REVEALED = 1, FLAGGED = 2;
  const SEGMENTS = 'abcdefg';
  // The segments each digit lights; a minus lights the middle one.
  const LIT = {
    0: 'abcdef', 1: 'bc', 2: 'abdeg', 3: 'abcdg', 4: 'bcfg',
    5: 'acdfg', 6: 'acdefg', 7: 'abc', 8: 'abcdefg', 9: 'abcdfg', '-': 'g',
  };
  const $ = (id) => document.getElementById(id);
  const app = $('app'), board = $('board'), stage = $('stage'), status = $('status');
  const playButton = $('play'), backButton = $('back'), forwardButton = $('forward');
  const slider = $('position'), positionText = $('position-text'), modeMark = $('mode');

  let data = null;              // the record's reply
  let frames = [];
  let values = new Array(N).fill(0);
  const states = new Array(N).fill(HIDDEN);
  const cells = [];
  let index = 0;                // actions applied so far
  let playing = false, speed = 1;
  let timer = 0, waitStart = 0, waitLeft = 0; // the pending wait, in milliseconds at 1x
  let landscape = null;

  // ---- the counters -----------------------------------------------------------------------
  function buildCounter(element) {
    const digits = Number(element.dataset.digits);
    for (let i = 0; i < digits; i++) {
      const digit = document.createElement('span');
      digit.className = 'digit';
      for (const s of SEGMENTS) {
        const seg = document.createElement('span');
        seg.className = 'seg ' + s;
        digit.appendChild(seg);
      }
      element.appendChild(digit);
    }
  }
  // The value's last `digits` characters, padded on the left with zeros.
  function showCounter(element, value) {
    const digits = Number(element.dataset.digits);
    let text = String(value);
    text = text.length > digits ? text.slice(text.length - digits) : text.padStart(digits, '0');
    element.dataset.value = String(value);
    element.querySelectorAll('.digit').forEach((digit, i) => {
      const lit = LIT[text[i]] || '';
      digit.querySelectorAll('.seg').forEach((seg, k) => seg.classList.toggle('on', lit.includes(SEGMENTS[k])));
    });
  }

  // ---- the board --------------------------------------------------------------------------
  function buildBoard() {
    for (let i = 0; i < N; i++) {
      const cell = document.createElement('div');
      cell.className = 'cell';
      cell.dataset.x = String(i % W);
      cell.dataset.y = String(Math.floor(i / W));
      cell.dataset.state = '0';
      cells.push(cell);
      board.appendChild(cell);
    }
  }
  function drawCell(i) {
    const cell = cells[i], state = states[i], value = values[i];
    cell.dataset.state = String(state);
    cell.className = 'cell ' + (state === REVEALED ? 'open' : state === FLAGGED ? 'flag' : 'closed') +
      (state === REVEALED ? (value === 9 ? ' mine' : value > 0 ? ' n' + value : '') : '');
    cell.textContent = state === REVEALED && value > 0 && value < 9 ? String(value) : '';
  }
  // Portrait: 16 columns by 30 rows. Landscape: the board turned a quarter turn anticlockwise
  // (30 columns by 16 rows, its right edge on top), as the game shows it.
  function place() {
    const wide = window.innerWidth > window.innerHeight;
    if (wide !== landscape) {
      landscape = wide;
      app.classList.toggle('landscape', wide);
      board.dataset.orientation = wide ? 'landscape' : 'portrait';
      for (let i = 0; i < N; i++) {
        const x = i % W, y = Math.floor(i / W);
        cells[i].style.gridRow = String(wide ? W - x : y + 1);
        cells[i].style.gridColumn = String(wide ? y + 1 : x + 1);
      }
    }
    const cols = landscape ? H : W, rows = landscape ? W : H;
    const room = stage.getBoundingClientRect();
    const size = Math.max(6, Math.floor(Math.min((room.width - 2 - (cols - 1)) / cols, (room.height - 2 - (rows - 1)) / rows)));
    board.style.setProperty('--cell', size + 'px');
    board.style.setProperty('--cols', String(cols));
    board.style.setProperty('--rows', String(rows));
  }

  // ---- positions --------------------------------------------------------------------------
  // Moves the board to the position after `target` actions, applying the recorded changes.
  function seek(target) {
    target = Math.max(0, Math.min(frames.length, target));
    if (target < index) {
      states.fill(HIDDEN);
      for (let i = 0; i < N; i++) drawCell(i);
      index = 0;
    }
    for (; index < target; index++)
      for (const [i, state] of frames[index].changes) {
        states[i] = state;
        drawCell(i);
      }
    showPosition();
  }
  function showPosition() {
    const last = index > 0 ? frames[index - 1] : null;
    const map = data.map;
    showCounter($('counter-level'), Math.min(map.shownLevel, 99));
    showCounter($('counter-mines'), Math.min(last ? last.mines : map.mineCount, 999));
    showCounter($('counter-timer'), Math.min(Math.floor((last ? last.elapsedMs : 0) / 1000), 999));
    showCounter($('counter-actions'), Math.min(last ? last.actions : 0, 999));
    const flagMode = last ? last.mode !== 0 : false;
    modeMark.className = 'mode ' + (flagMode ? 'flag' : 'reveal');
    modeMark.title = flagMode ? 'Flag mode' : 'Reveal mode';
    modeMark.setAttribute('aria-label', modeMark.title);
    slider.value = String(index);
    positionText.textContent = index + ' / ' + frames.length;
    board.dataset.index = String(index);
    board.dataset.gameState = String(last ? last.gameState : 1);
    showNext();
    showControls();
  }
  // The cooling mask on the cell (or the mode switch) of the next action: the wait before it in
  // seconds, counting down while the replay plays, a shaded ring closing in as it runs.
  const mask = document.createElement('span');
  mask.className = 'cooling';
  let maskFrame = 0;
  function showNext() {
    board.querySelectorAll('.next').forEach((c) => c.classList.remove('next'));
    modeMark.classList.remove('next');
    mask.remove();
    if (index >= frames.length) return;
    const f = frames[index];
    const target = f.x >= 0 && f.y >= 0 ? cells[f.y * W + f.x] : index > 0 ? modeMark : null;
    if (!target) return;
    target.classList.add('next');
    mask.classList.toggle('over', f.overMax);
    target.appendChild(mask);
    countDown();
  }
  function countDown() {
    cancelAnimationFrame(maskFrame);
    if (index >= frames.length) return;
    const total = frames[index].waitMs;
    const left = playing ? Math.max(0, waitLeft - (performance.now() - waitStart) * speed) : total;
    mask.textContent = (left / 1000).toFixed(1) + 's';
    const v = total > 0 ? left / total : 0;
    mask.classList.toggle('running', playing);
    // The ring leaves a centred hole of the box's width times the square root of what is left.
    mask.style.setProperty('--hole', v >= 1 ? '200%' : (Math.sqrt(v) * 100).toFixed(2) + '%');
    if (playing) maskFrame = requestAnimationFrame(countDown);
  }
  function showControls() {
    const atEnd = index >= frames.length;
    backButton.disabled = index <= 0;
    forwardButton.disabled = atEnd;
    playButton.disabled = atEnd && !playing;
    playButton.classList.toggle('playing', playing);
    playButton.title = playing ? 'Pause (Space)' : 'Play (Space)';
    playButton.setAttribute('aria-label', playing ? 'Pause' : 'Play');
    board.dataset.playing = String(playing);
    app.dataset.speed = String(speed);
  }

  // ---- playing ----------------------------------------------------------------------------
  // Each action waits its recorded gap (at most the game's cap) before it applies.
  function schedule() {
    clearTimeout(timer);
    if (!playing) return;
    if (index >= frames.length) return pause();
    waitLeft = frames[index].waitMs;
    wait();
  }
  function wait() {
    waitStart = performance.now();
    countDown();
    timer = setTimeout(() => {
      seek(index + 1);
      schedule();
    }, waitLeft / speed);
  }
  function play() {
    if (playing || !data) return;
    if (index >= frames.length) seek(0);
    playing = true;
    showControls();
    schedule();
  }
  function pause() {
    clearTimeout(timer);
    playing = false;
    countDown();
    showControls();
  }
  function setSpeed(value) {
    if (playing) {
      clearTimeout(timer);
      waitLeft = Math.max(0, waitLeft - (performance.now() - waitStart) * speed);
    }
    speed = value;
    document.querySelectorAll('.speed').forEach((b) => b.setAttribute('aria-pressed', String(Number(b.dataset.speed) === value)));
    if (playing) wait();
    showControls();
  }
  function step(delta) {
    if (!data) return;
    pause();
    seek(index + delta);
  }

  // ---- input ------------------------------------------------------------------------------
  function listen() {
    playButton.addEventListener('click', () => (playing ? pause() : play()));
    backButton.addEventListener('click', () => step(-1));
    forwardButton.addEventListener('click', () => step(1));
    document.querySelectorAll('.speed').forEach((b) => b.addEventListener('click', () => setSpeed(Number(b.dataset.speed))));
    slider.addEventListener('input', () => {
      pause();
      seek(Number(slider.value));
    });
    document.addEventListener('keydown', (e) => {
      if (!data || e.altKey || e.ctrlKey || e.metaKey) return;
      if (e.key === ' ' || e.key === 'Spacebar') {
        e.preventDefault();
        playing ? pause() : play();
      } else if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && e.target !== slider) {
        e.preventDefault();
        step(e.key === 'ArrowLeft' ? -1 : 1);
      } else if (e.key === 'Home' && e.target !== slider) {
        step(-index);
      } else if (e.key === 'End' && e.target !== slider) {
        step(frames.length - index);
      }
    });
    // Touch: a sideways swipe on the board steps back or forward, a tap plays or pauses.
    let start = null;
    board.addEventListener('pointerdown', (e) => { start = { x: e.clientX, y: e.clientY }; });
    board.addEventListener('pointerup', (e) => {
      if (!start || !data) return;
      const dx = e.clientX - start.x, dy = e.clientY - start.y;
      start = null;
      if (Math.abs(dx) > 40 && Math.abs(dx) > Math.abs(dy)) step(dx < 0 ? 1 : -1);
      else if (Math.abs(dx) < 10 && Math.abs(dy) < 10 && e.pointerType === 'touch') playing ? pause() : play();
    });
    board.addEventListener('pointercancel', () => { start = null; });
    // The board fits the room it has whenever that changes (the window, the panel's text).
    new ResizeObserver(place).observe(stage);
  }

  // ---- the record -------------------------------------------------------------------------
  function recordId() {
    const parts = location.pathname.split('/').filter(Boolean);
    const at = parts.indexOf('replay');
    return at >= 0 && parts.length > at + 1 ? parts[at + 1] : '';
  }
  function fail(text) {
    status.textContent = text;
    app.dataset.ready = 'error';
  }
  function show(reply) {
    data = reply;
    frames = reply.replay.frames;
    values = reply.replay.values;
    const name = reply.battlefront.name;
    $('name').textContent = name;
    document.title = name + ' · Zelvar replay';
    $('nickname').textContent = reply.nickname ? 'by ' + reply.nickname : 'by an unnamed player';
    $('description').textContent = reply.battlefront.description || '';
    const level = reply.map.level;
    $('level').textContent = String(reply.map.shownLevel) + (level < 0 ? ' (newbie)' : '');
    $('result').textContent = reply.record.result === 'win' ? 'Won' : 'Lost';
    const s = reply.statistics;
    $('stat-3bv').textContent = String(s.threeBv);
    $('stat-3bvs').textContent = s.threeBvPerSecond.toFixed(2);
    $('stat-clicks').textContent = s.clicks + ' (' + s.usefulClicks + ' useful)';
    $('stat-efficiency').textContent = Math.round(s.efficiency * 100) + '%';
    $('stat-time').textContent = s.seconds.toFixed(0) + ' s';
    slider.max = String(frames.length);
    board.dataset.total = String(frames.length);
    status.textContent = '';
    for (let i = 0; i < N; i++) drawCell(i);
    seek(0);
    app.dataset.ready = 'true';
    // The animation frame that draws the first board, for the benchmark (from the navigation).
    requestAnimationFrame(() => { window.zelvarFirstBoardMs = performance.now(); });
  }
  async function load() {
    const id = recordId();
    if (!/^[0-9A-Fa-f-]{8,64}$/.test(id)) return fail('This link does not name a game record.');
    let response;
    try {
      response = await fetch('/replay/' + encodeURIComponent(id) + '/data', { credentials: 'omit', cache: 'no-cache' });
    } catch (e) {
      return fail('The game could not be loaded: the server did not answer.');
    }
    if (response.status === 404) return fail('This game record is not on this server.');
    if (response.status === 429) return fail('Too many requests: try again in a minute.');
    if (!response.ok) return fail('The game could not be loaded (status ' + response.status + ').');
    const reply = await response.json();
    show(reply.data);
  }

  // A read-only view for tests and tools: the position, and the board as it is drawn.
  window.zelvarReplay = Object.freeze({
    get ready() { return data !== null; },
    get index() { return index; },
    get total() { return frames.length; },
    get playing() { return playing; },
    get speed() { return speed; },
    board() { return states.slice(); },
  });

  // The record is asked for first; the board and counters are built while it comes.
  const loading = load();
  buildBoard();
  document.querySelectorAll('.counter').forEach(buildCounter);
  listen();
  place();
  loading.catch((e) => fail('The game could not be shown: ' + e.message));
})();
