// SPDX-License-Identifier: MIT
// The page: draws the program's 80 x 25 screen from its frames and hands it the keys.
'use strict';

(() => {
  const ROWS = 25;
  const COLS = 80;
  const FRAME_LIMIT = 4096;
  // Room left in a frame for the text, after {"t":"text","text":""} and a margin.
  const TEXT_BUDGET = FRAME_LIMIT - 96;

  const screen = document.getElementById('screen');
  const border = document.getElementById('border');
  const live = document.getElementById('live');
  const state = document.getElementById('state');
  const messages = document.getElementById('messages');
  const input = document.getElementById('input');
  const retake = document.getElementById('retake');

  const key = takeKey();

  // The key comes in the address and leaves the address bar at once. This tab keeps it in its
  // sessionStorage, which no other origin (no other port) can read, so that a reload goes on; it
  // is sent only in the WebSocket's address. No cookie: a browser sends those to every port.
  function takeKey() {
    const params = new URLSearchParams(location.search);
    const given = params.get('key');
    if (given === null) {
      try {
        return sessionStorage.getItem('furlomatic-key');
      } catch (e) {
        return null;
      }
    }
    params.delete('key');
    const rest = params.toString();
    history.replaceState(null, '', location.pathname + (rest ? '?' + rest : '') + location.hash);
    try {
      sessionStorage.setItem('furlomatic-key', given);
    } catch (e) {
      // Without storage a reload has to be given the address again.
    }
    return given;
  }

  function noKey() {
    over = true;
    setState('nokey', 'This tab has no key to the run. Open the address the program gave, with ' +
      'its key: the file it handed the browser, or run furlomatic --web again.');
  }

  // ---- the screen ----

  // The screen is kept as text and attributes; a row that changes is drawn again as runs of
  // cells alike, each a box a whole number of cells wide, so that the browser lays out and paints
  // a few boxes a row, and a selection copies rows as lines. Box and block characters are a box
  // each, drawn over (a run of those that cross the cell, one box). The cursor is one box of its
  // own over the cells.
  const text = [];
  const attrs = [];
  const rowsShown = [];
  for (let r = 0; r < ROWS; r++) {
    text.push(new Array(COLS).fill(' '));
    attrs.push(new Array(COLS).fill(7));
    const row = document.createElement('div');
    row.className = 'row';
    row.style.setProperty('--r', r);  // where a shade's pattern is in its period
    screen.appendChild(row);
    rowsShown.push(row);
  }
  const cursorBox = document.createElement('div');
  cursorBox.id = 'cursor';
  cursorBox.hidden = true;
  screen.appendChild(cursorBox);
  const dirty = new Set(text.keys());  // every row drawn once, blank

  const glyphRules = [];
  const across = new Set();
  const shaded = new Set('░▒▓');
  const drawn = glyphClasses();

  function setCell(r, c, ch, attr) {
    if (text[r][c] === ch && attrs[r][c] === attr) return;
    text[r][c] = ch;
    attrs[r][c] = attr;
    dirty.add(r);
  }

  function runClass(attr, g) {
    let cls = 'f' + (attr & 15) + ' k' + ((attr >> 4) & 7);
    if (attr & 128) cls += ' b';
    if (g) cls += ' g ' + g;
    return cls;
  }

  function drawRow(r) {
    const line = text[r], at = attrs[r];
    const runs = [];
    for (let c = 0; c < COLS;) {
      const g = drawn.get(line[c]);
      let end = c + 1;
      if (!g) while (end < COLS && at[end] === at[c] && !drawn.has(line[end])) end++;
      else if (across.has(line[c])) {
        while (end < COLS && at[end] === at[c] && line[end] === line[c]) end++;
      }
      const run = document.createElement('span');
      run.className = runClass(at[c], g);
      if (end - c > 1) run.style.setProperty('--n', end - c);
      run.textContent = line.slice(c, end).join('');
      runs.push(run);
      c = end;
    }
    rowsShown[r].replaceChildren(...runs);
    blinkRows(r, at.some((a) => a & 128));
  }

  // Drawn in the task that brought the change, so that the next frame shows it.
  function drawChanges() {
    for (const r of dirty) drawRow(r);
    dirty.clear();
  }

  let cursorAt = null;  // [row, column] from 0, or null when not shown
  function placeCursor(pos, on) {
    cursorAt = null;
    if (Array.isArray(pos) && pos.length === 2) {
      const [r, c] = pos;
      screen.dataset.cursor = r + ',' + c;
      if (on !== false && r >= 1 && r <= ROWS && c >= 1 && c <= COLS) cursorAt = [r - 1, c - 1];
    }
    showCursor();
  }

  // In the colour of the character under it, as the PC's.
  function showCursor() {
    if (!cursorAt) {
      cursorBox.hidden = true;
      keepBlinking();
      return;
    }
    const [r, c] = cursorAt;
    cursorBox.style.setProperty('--cx', c);
    cursorBox.style.setProperty('--cy', r);
    const cls = 'f' + (attrs[r][c] & 15);
    if (cursorBox.className !== cls) cursorBox.className = cls;
    cursorBox.hidden = false;
    keepBlinking();
  }

  // Blinking text and the cursor: one class on the screen switched twice a second, while some
  // row holds blinking text or the cursor shows, so that nothing else is restyled or painted
  // while nothing changes. (An animation keeps Chromium making frames, each of them restyled.)
  const blinking = new Set();
  let blinkTimer = 0;
  function blinkRows(r, any) {
    if (any) blinking.add(r); else blinking.delete(r);
    keepBlinking();
  }
  function keepBlinking() {
    const wanted = blinking.size > 0 || !cursorBox.hidden;
    if (wanted && !blinkTimer) {
      blinkTimer = setInterval(() => screen.classList.toggle('blink-off'), 500);
    } else if (!wanted && blinkTimer) {
      clearInterval(blinkTimer);
      blinkTimer = 0;
      screen.classList.remove('blink-off');
    }
  }

  drawChanges();

  function setWaiting(what) {
    if (what === 'line' || what === 'key' || what === 'none') screen.dataset.waiting = what;
  }

  function setBorder(colour) {
    if (Number.isInteger(colour) && colour >= 0 && colour < 16) border.dataset.colour = colour;
  }

  function full(f) {
    if (!Array.isArray(f.rows) || !Array.isArray(f.attrs)) return;
    for (let r = 0; r < ROWS; r++) {
      const rowText = [...String(f.rows[r] || '')];
      const rowAttrs = f.attrs[r] || [];
      for (let c = 0; c < COLS; c++) setCell(r, c, rowText[c] || ' ', rowAttrs[c] | 0);
    }
    drawChanges();
    placeCursor(f.cursor, f.cursorOn);
    if ('border' in f) setBorder(f.border);
    if ('waiting' in f) setWaiting(f.waiting);
  }

  function changed(f) {
    if (Array.isArray(f.cells)) {
      for (const [r, c, ch, attr] of f.cells) {
        if (r >= 1 && r <= ROWS && c >= 1 && c <= COLS && typeof ch === 'string' && ch.length === 1)
          setCell(r - 1, c - 1, ch, attr | 0);
      }
    }
    drawChanges();
    if ('cursor' in f) placeCursor(f.cursor, f.cursorOn);
    else showCursor();
  }

  // ---- the side table: the proposer's rows (the horse's past races), beside or under ----

  const stage = document.createElement('div');
  stage.id = 'stage';
  border.parentNode.insertBefore(stage, border);
  stage.appendChild(border);
  const side = document.createElement('div');
  side.id = 'side';
  side.hidden = true;
  side.setAttribute('aria-label', 'Past performances');
  stage.appendChild(side);

  // Rows of {text, marked: [[first, length]...], current}; an empty table hides it.
  function drawSide(rows) {
    if (!Array.isArray(rows)) return;
    side.replaceChildren();
    for (const r of rows) {
      const text = String((r && r.text) || '');
      const line = document.createElement('div');
      if (r && r.current === true) {
        line.className = 'current';
        line.setAttribute('aria-current', 'true');
      }
      const spans = (Array.isArray(r && r.marked) ? r.marked : [])
        .filter((m) => Array.isArray(m) && Number.isInteger(m[0]) && Number.isInteger(m[1]))
        .map(([first, length]) => [Math.max(0, first), Math.max(0, first) + Math.max(0, length)])
        .sort((a, b) => a[0] - b[0]);
      let at = 0;
      for (const [from, to] of spans) {
        if (from < at || from >= text.length) continue;
        if (from > at) line.append(text.slice(at, from));
        const mark = document.createElement('mark');
        mark.textContent = text.slice(from, to);
        line.appendChild(mark);
        at = Math.min(to, text.length);
      }
      if (at < text.length) line.append(text.slice(at));
      side.appendChild(line);
    }
    const had = !side.hidden;
    side.hidden = rows.length === 0;
    if (had !== !side.hidden) fit();
    else placeSide();
  }

  // Beside the screen when the window leaves the screen wide enough beside it; under it
  // otherwise, the screen keeping the window's width.
  const SCREEN_BESIDE = 640;
  function placeSide() {
    if (side.hidden) {
      delete stage.dataset.side;
      return;
    }
    const width = side.scrollWidth;
    stage.dataset.side =
      document.documentElement.clientWidth - width >= SCREEN_BESIDE ? 'beside' : 'under';
  }

  // What the side table takes from the room the screen is fitted in.
  function sideRoom() {
    placeSide();
    if (side.hidden) return [0, 0];
    // Its whole width, borders and the gap included: beside, it is never narrowed.
    if (stage.dataset.side === 'beside') return [side.scrollWidth + 2 + 16, 0];
    return [0, Math.min(side.scrollHeight, window.innerHeight * 0.4)];
  }

  // ---- what the page says beside the screen ----

  // Each line is added, so that a refusal and the question asked again right after it are both
  // spoken, and the same refusal twice is spoken twice; the last few stay.
  function say(text) {
    const line = document.createElement('div');
    line.textContent = text;
    live.appendChild(line);
    while (live.childElementCount > 4) live.firstElementChild.remove();
  }

  function setState(kind, text) {
    document.body.dataset.state = kind;
    state.textContent = text;
    fit();
  }

  let audio = null;
  let toneEnd = 0;
  function beep() {
    border.classList.remove('flash');
    void border.offsetWidth;  // restarts the flash when beeps come close together
    border.classList.add('flash');
    try {
      audio = audio || new AudioContext();
      if (audio.state === 'suspended') audio.resume();
      // One tone at a time: a burst of refusals (a long paste) is one tone, not a pile of them.
      if (audio.currentTime < toneEnd) return;
      toneEnd = audio.currentTime + 0.12;
      const tone = audio.createOscillator();
      const gain = audio.createGain();
      tone.type = 'square';
      tone.frequency.value = 800;
      gain.gain.value = 0.05;
      tone.connect(gain).connect(audio.destination);
      tone.start();
      tone.stop(toneEnd);
    } catch (e) {
      // No sound where the browser has none; the flash still shows.
    }
  }
  border.addEventListener('animationend', () => border.classList.remove('flash'));

  // ---- the connection ----

  let socket = null;
  let connected = false;
  let over = false;       // ended, or taken over: nothing is typed any more
  let delay = 250;
  let retryTimer = 0;

  function connect() {
    clearTimeout(retryTimer);
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    const url = scheme + location.host + '/ws?key=' + encodeURIComponent(key);
    let ws;
    try {
      ws = new WebSocket(url);
    } catch (e) {
      retry();
      return;
    }
    socket = ws;
    ws.onopen = () => {
      if (socket !== ws) return;
      connected = true;
      delay = 250;
      setState('connected', '');
    };
    ws.onmessage = (event) => {
      if (socket !== ws) return;
      let f;
      try {
        f = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      receive(f, ws);
      counted();
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      connected = false;
      if (!over) retry();
    };
  }

  // Each frame counted once wholly applied: a test reads all it needs of one frame at once.
  let framesTaken = 0;
  function counted() {
    screen.dataset.frames = String(++framesTaken);
  }

  function retry() {
    setState('down', 'The connection to the program is lost; trying again…');
    retryTimer = setTimeout(connect, delay);
    delay = Math.min(delay * 2, 5000);
  }

  function receive(f, ws) {
    switch (f.t) {
      case 'full':
        full(f);
        if ('side' in f) drawSide(f.side);
        // When the first whole screen is painted: the benchmark reads it.
        if (performance.getEntriesByName('first-screen').length === 0)
          requestAnimationFrame(() => setTimeout(() => performance.mark('first-screen'), 0));
        break;
      case 'cells': changed(f); break;
      case 'side': drawSide(f.side); break;
      case 'waiting': setWaiting(f.what); break;
      case 'border': setBorder(f.colour); break;
      case 'live': say(String(f.text || '')); break;
      case 'beep': beep(); break;
      case 'taken':
        over = true;
        connected = false;
        setState('taken', 'Another page has taken over this run; this one types nothing more.');
        retake.hidden = false;
        ws.close();
        break;
      case 'ended': {
        over = true;
        connected = false;
        setWaiting('none');
        placeCursor(null);
        const status = Number.isInteger(f.status) ? f.status : null;
        setState('ended', 'The program has ended' + (status !== null ? ' (status ' + status + ').' : '.'));
        const lines = Array.isArray(f.messages) ? f.messages.map(String) : [];
        messages.textContent = lines.join('\n');
        messages.hidden = lines.length === 0;
        fit();
        say([state.textContent, ...lines].join(' '));
        ws.close();
        break;
      }
      default: break;
    }
  }

  retake.addEventListener('click', () => {
    if (connected || !over || document.body.dataset.state !== 'taken') return;
    over = false;
    retake.hidden = true;
    delay = 250;
    setState('down', 'Taking the run back…');
    connect();
  });

  function send(frame) {
    if (!connected || over || !socket || socket.readyState !== WebSocket.OPEN) return false;
    socket.send(JSON.stringify(frame));
    return true;
  }

  function sendKey(name) {
    send({t: 'key', key: name});
  }

  // Text in frames under the limit, never splitting a character; line breaks are Enter.
  function sendText(text) {
    const lines = text.replace(/\r\n?/g, '\n').split('\n');
    const encoder = new TextEncoder();
    lines.forEach((lineText, i) => {
      if (i > 0) sendKey('Enter');
      let chunk = '';
      let size = 0;
      for (const ch of lineText) {
        const n = encoder.encode(JSON.stringify(ch)).length - 2;
        if (size + n > TEXT_BUDGET) {
          send({t: 'text', text: chunk});
          chunk = '';
          size = 0;
        }
        chunk += ch;
        size += n;
      }
      if (chunk) send({t: 'text', text: chunk});
    });
  }

  // ---- keys ----

  const named = {
    Enter: 'Enter', Escape: 'Escape', Backspace: 'Backspace', Delete: 'Delete',
    ArrowLeft: 'Left', ArrowRight: 'Right', Home: 'Home', End: 'End',
    Left: 'Left', Right: 'Right', Esc: 'Escape', Del: 'Delete',
    PageUp: 'PageUp', PageDown: 'PageDown',
  };
  // The keypad types its characters whatever mode it is in.
  const keypad = {
    Numpad0: '0', Numpad1: '1', Numpad2: '2', Numpad3: '3', Numpad4: '4', Numpad5: '5',
    Numpad6: '6', Numpad7: '7', Numpad8: '8', Numpad9: '9', NumpadDecimal: '.',
    NumpadAdd: '+', NumpadSubtract: '-', NumpadMultiply: '*', NumpadDivide: '/',
  };
  const modifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper',
    'CapsLock', 'NumLock', 'ScrollLock', 'Fn', 'FnLock', 'Symbol', 'SymbolLock']);
  let shiftAlone = false;

  function selectedText() {
    const s = window.getSelection();
    return s ? s.toString() : '';
  }

  function onKeyDown(e) {
    if (e.isComposing || e.keyCode === 229) return;  // the input method has it
    if (e.key === 'Shift') {
      shiftAlone = !e.repeat;
      return;
    }
    shiftAlone = false;
    if (modifiers.has(e.key) || e.key === 'Dead' || e.key === 'Process' || e.key === 'Unidentified')
      return;
    // Reload, full screen and the developer's tools stay the browser's.
    if (e.key === 'F5' || e.key === 'F11' || e.key === 'F12') return;
    if (e.ctrlKey && !e.altKey && !e.metaKey && (e.key === 'c' || e.key === 'C' || e.code === 'KeyC')) {
      if (selectedText() !== '') return;  // the browser copies it
      e.preventDefault();
      sendKey('Break');
      return;
    }
    if (e.code === 'NumpadEnter') {
      e.preventDefault();
      sendKey('Enter');
      return;
    }
    if (e.code in keypad && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      sendText(keypad[e.code]);
      return;
    }
    if (e.key in named && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      sendKey(named[e.key]);
      return;
    }
    const character = [...e.key].length === 1;
    if (character && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      sendText(e.key);
      return;
    }
    // Paste, and the browser's own shortcuts with Control or Meta, stay the browser's.
    if ((e.ctrlKey || e.metaKey) && !e.altKey) return;
    // Anything else is a key that types nothing: it ends a key wait.
    e.preventDefault();
    sendKey('Other');
  }

  function onKeyUp(e) {
    if (e.key === 'Shift' && shiftAlone) sendKey('Shift');
    shiftAlone = false;
  }

  // The wheel over the screen pages the question area's earlier lines back and forth, a key a
  // notch, but only at a line question: at a key wait a page key would end the wait.
  let wheeled = 0;
  screen.addEventListener('wheel', (e) => {
    e.preventDefault();
    if (screen.dataset.waiting !== 'line') {
      wheeled = 0;
      return;
    }
    const notch = e.deltaMode === WheelEvent.DOM_DELTA_PIXEL ? 100
      : e.deltaMode === WheelEvent.DOM_DELTA_LINE ? 3 : 1;
    if (Math.sign(e.deltaY) !== Math.sign(wheeled)) wheeled = 0;
    wheeled += e.deltaY;
    while (Math.abs(wheeled) >= notch) {
      sendKey(wheeled < 0 ? 'PageUp' : 'PageDown');
      wheeled -= Math.sign(wheeled) * notch;
    }
  }, {passive: false});

  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('keyup', onKeyUp);
  document.addEventListener('mousedown', () => { shiftAlone = false; });

  // What an input method, a phone's keyboard or a paste puts in the hidden field is sent as
  // text and the field emptied again.
  let composing = false;
  input.addEventListener('compositionstart', () => { composing = true; });
  input.addEventListener('compositionend', () => {
    composing = false;
    flushInput();
  });
  input.addEventListener('beforeinput', (e) => {
    if (e.inputType === 'deleteContentBackward' && input.value === '') {
      e.preventDefault();
      sendKey('Backspace');
    } else if (e.inputType === 'deleteContentForward' && input.value === '') {
      e.preventDefault();
      sendKey('Delete');
    } else if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') {
      e.preventDefault();
      sendKey('Enter');
    }
  });
  input.addEventListener('input', () => { if (!composing) flushInput(); });
  function flushInput() {
    const text = input.value;
    input.value = '';
    if (text) sendText(text);
  }
  document.addEventListener('paste', (e) => {
    const text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
    e.preventDefault();
    if (text) sendText(text);
  });

  // The field keeps the focus, so that a tablet shows its keyboard, except while text of the
  // screen is selected for copying.
  function focusInput() {
    if (selectedText() === '') input.focus({preventScroll: true});
  }
  document.addEventListener('mouseup', () => setTimeout(focusInput, 0));
  window.addEventListener('focus', focusInput);

  for (const button of document.querySelectorAll('#keys button')) {
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('click', () => {
      sendKey(button.dataset.key);
      focusInput();
    });
  }

  // ---- size: the whole screen in the window, its proportions kept, cells on whole pixels ----

  let drawnFor = [0, 0];
  const measure = document.createElement('span');
  measure.id = 'measure';
  measure.setAttribute('aria-hidden', 'true');
  measure.textContent = '0'.repeat(COLS);
  document.body.appendChild(measure);
  const touch = window.matchMedia('(pointer: coarse)');

  function fit() {
    const keys = document.getElementById('below');
    const dpr = window.devicePixelRatio || 1;
    const [sideW, sideH] = sideRoom();
    const width = document.documentElement.clientWidth - sideW;
    const height = window.innerHeight - keys.offsetHeight - sideH;
    const availW = width * 0.98;
    const availH = height * 0.96;
    // The border is a twentieth of a cell's width each side. A phone or tablet held sideways
    // gives the screen the whole width, and the page scrolls (or is zoomed) for the rest.
    const byWidth = availW / (720 + 36);
    const sideways = touch.matches && document.documentElement.clientWidth > window.innerHeight;
    const s = Math.max(0.2, sideways ? byWidth : Math.min(byWidth, availH / (400 + 36)));
    // A cell in device pixels; the screen is laid out in those (see the style).
    const dw = Math.max(1, Math.floor(9 * s * dpr));
    const dh = Math.max(1, Math.floor(16 * s * dpr));
    const cw = dw / dpr, ch = dh / dpr;
    if (dw !== drawnFor[0] || dh !== drawnFor[1]) {
      drawnFor = [dw, dh];
      drawGlyphs(dw, dh);
    }
    const pad = Math.max(1, Math.round(18 * s * dpr)) / dpr;
    // The screen's corner on a whole CSS pixel that is a whole device pixel too (a multiple of
    // 8 at a ratio of 2.625), so that its shrunk device pixels fall on the device's.
    const step = wholeStep(dpr);
    const corner = (v) => Math.max(Math.ceil(pad / step - 1e-9), Math.round(v / step)) * step;
    const font = Math.min(ch * 0.94, cw / 0.6);
    const root = document.documentElement.style;
    root.setProperty('--cw', cw + 'px');
    root.setProperty('--ch', ch + 'px');
    root.setProperty('--dw', dw + 'px');
    root.setProperty('--dh', dh + 'px');
    root.setProperty('--shrink', String(1 / dpr));
    root.setProperty('--pad', pad + 'px');
    root.setProperty('--font', font + 'px');
    root.setProperty('--dfont', font * dpr + 'px');
    // The font's own advance made a cell's width, so that runs of text keep to the cells.
    const advance = measure.getBoundingClientRect().width / COLS;
    root.setProperty('--ls', (advance > 0 ? (cw - advance) * dpr : 0) + 'px');
    root.setProperty('--left', corner((width - 80 * cw) / 2) - pad + 'px');
    root.setProperty('--top', corner((height - 25 * ch) / 2) - pad + 'px');
  }
  // The fewest whole CSS pixels that make whole device pixels.
  function wholeStep(dpr) {
    for (let n = 1; n <= 64; n++) if (Math.abs(n * dpr - Math.round(n * dpr)) < 1e-6) return n;
    return 1;
  }
  // A change of the device pixel ratio (another screen, the browser's zoom) draws it again.
  function watchRatio() {
    const ratio = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    ratio.addEventListener('change', () => {
      fit();
      watchRatio();
    }, {once: true});
  }
  window.addEventListener('resize', fit);
  touch.addEventListener('change', fit);
  fit();
  watchRatio();

  // ---- box and block characters, drawn so that they join from cell to cell ----

  // Pieces on the same line that meet made one.
  function joined(rects) {
    const out = [];
    for (const r of rects) {
      const same = out.find((o) => o[1] === r[1] && o[3] === r[3] && o[0] <= r[0] + r[2] &&
        r[0] <= o[0] + o[2]);
      if (same) {
        const x0 = Math.min(same[0], r[0]);
        same[2] = Math.max(same[0] + same[2], r[0] + r[2]) - x0;
        same[0] = x0;
      } else {
        out.push([...r]);
      }
    }
    return out;
  }

  // Arms up, right, down, left: 0 none, 1 single, 2 double.
  function glyphClasses() {
    const arms = {
      '─': [0, 1, 0, 1], '│': [1, 0, 1, 0], '┌': [0, 1, 1, 0], '┐': [0, 0, 1, 1],
      '└': [1, 1, 0, 0], '┘': [1, 0, 0, 1], '├': [1, 1, 1, 0], '┤': [1, 0, 1, 1],
      '┬': [0, 1, 1, 1], '┴': [1, 1, 0, 1], '┼': [1, 1, 1, 1],
      '═': [0, 2, 0, 2], '║': [2, 0, 2, 0], '╔': [0, 2, 2, 0], '╗': [0, 0, 2, 2],
      '╚': [2, 2, 0, 0], '╝': [2, 0, 0, 2], '╠': [2, 2, 2, 0], '╣': [2, 0, 2, 2],
      '╦': [0, 2, 2, 2], '╩': [2, 2, 0, 2], '╬': [2, 2, 2, 2],
      '╒': [0, 2, 1, 0], '╓': [0, 1, 2, 0], '╕': [0, 0, 1, 2], '╖': [0, 0, 2, 1],
      '╘': [1, 2, 0, 0], '╙': [2, 1, 0, 0], '╛': [1, 0, 0, 2], '╜': [2, 0, 0, 1],
      '╞': [1, 2, 1, 0], '╟': [2, 1, 2, 0], '╡': [1, 0, 1, 2], '╢': [2, 0, 2, 1],
      '╤': [0, 2, 1, 2], '╥': [0, 1, 2, 1], '╧': [1, 2, 0, 2], '╨': [2, 1, 0, 1],
      '╪': [1, 2, 1, 2], '╫': [2, 1, 2, 1],
    };
    const shapes = new Map();
    for (const [ch, a] of Object.entries(arms)) shapes.set(ch, joined(boxRects(a)));
    shapes.set('█', [[0, 0, 9, 16]]);
    shapes.set('▀', [[0, 0, 9, 8]]);
    shapes.set('▄', [[0, 8, 9, 8]]);
    shapes.set('▌', [[0, 0, 4.5, 16]]);
    shapes.set('▐', [[4.5, 0, 4.5, 16]]);
    for (const ch of '░▒▓') shapes.set(ch, []);

    const sheet = [...document.styleSheets].find((s) => s.href && s.href.includes('style.css')) ||
      document.styleSheets[0];
    // Shapes whose every piece crosses the whole cell are drawn once over a run of them, so
    // that no seam can fall between their cells.
    for (const [ch, rects] of shapes) {
      if (rects.length && rects.every(([x, , w]) => x <= 0 && x + w >= 9)) across.add(ch);
    }
    for (const ch of shaded) across.add(ch);
    const classes = new Map();
    let n = 0;
    for (const [ch, rects] of shapes) {
      const name = 'g' + (n++);
      try {
        const rule = sheet.cssRules[sheet.insertRule(`#screen .${name}{}`, sheet.cssRules.length)];
        glyphRules.push({rule, rects, ch});
        classes.set(ch, name);
      } catch (e) {
        // Without the rule the font's own character shows.
      }
    }
    return classes;
  }

  // The shapes drawn again for cells of w x h device pixels (the screen's own pixels): lines on
  // whole pixels, at least one thick, so that they stay sharp and never vanish in a small
  // window. They are layers of plain CSS gradients in the cell's own colour: no image, so
  // nothing a page's policy refuses.
  // A piece that reaches an edge of its cell is sized from its box's edges, so that it meets
  // the piece of the box beside it however the boxes are rounded.
  function drawGlyphs(w, h) {
    const sx = w / 9, sy = h / 16;
    const px = (n) => n + 'px';
    const whole = (a, b, scale) => {
      const from = Math.round(a * scale);
      return [from, Math.max(from + 1, Math.round(b * scale))];
    };
    // Position and size along one side of the cell, `size` device pixels long.
    const span = ([from, to], size) => {
      if (to < size) return [px(from), px(to - from)];
      return from === 0 ? ['0px', '100%'] : [px(from), `calc(100% - ${px(from)})`];
    };
    const dot = px(2 * Math.max(1, Math.round(sx)));
    const ink = 'linear-gradient(currentColor, currentColor)';
    const shades = {
      '░': 'conic-gradient(currentColor 0 25%, transparent 0 100%)',
      '▒': 'repeating-conic-gradient(currentColor 0 25%, transparent 0 50%)',
      '▓': 'conic-gradient(transparent 0 25%, currentColor 0 100%)',
    };
    // A shade's pattern is laid from the start of its run (one box, so that it goes on unbroken
    // along the run) and from the screen's top, so that it goes on from row to row.
    const phase = `0px calc(var(--r, 0) * ${px(-h)})`;
    // Longhands, so that the cell's own background colour stays under the shape.
    for (const {rule, rects, ch} of glyphRules) {
      const layers = shades[ch] ? [[shades[ch], phase, `${dot} ${dot}`, 'repeat']] :
        rects.map(([x, y, rw, rh]) => {
          const [left, wide] = span(whole(x, x + rw, sx), w);
          const [top, high] = span(whole(y, y + rh, sy), h);
          return [ink, `${left} ${top}`, `${wide} ${high}`, 'no-repeat'];
        });
      const list = (i) => (layers.length ? layers.map((l) => l[i]).join(', ') : 'none');
      rule.style.setProperty('background-image', list(0));
      rule.style.setProperty('background-position', list(1));
      rule.style.setProperty('background-size', list(2));
      rule.style.setProperty('background-repeat', list(3));
    }
  }

  function boxRects([up, right, down, left]) {
    const cx = 4.5, cy = 8, t = 1, d = 1.5;
    const rects = [];
    // A horizontal piece from x0 to x1 centred on y, a vertical one from y0 to y1 on x.
    const h = (x0, x1, y) => rects.push([Math.min(x0, x1), y - t / 2, Math.abs(x1 - x0), t]);
    const v = (y0, y1, x) => rects.push([x - t / 2, Math.min(y0, y1), t, Math.abs(y1 - y0)]);
    // Where a line of a double arm starts, measured from the centre towards the arm: on the
    // side of `side`, with `other` the arm opposite it.
    const doubleStart = (side, other) => (side === 2 ? d : side === 1 ? 0 : other === 2 ? -d : 0);
    // Where a single arm starts, with `opposite` the arm across the centre from it.
    const singleStart = (opposite, perpA, perpB) => {
      if (perpA !== 2 && perpB !== 2) return -t / 2;
      if (opposite) return 0;
      return perpA === 2 && perpB === 2 ? d - t / 2 : -d - t / 2;
    };
    const e = t / 2;  // every piece reaches a little past its join
    if (right === 1) h(cx + singleStart(left, up, down), 9, cy);
    if (left === 1) h(cx - singleStart(right, up, down), 0, cy);
    if (down === 1) v(cy + singleStart(up, left, right), 16, cx);
    if (up === 1) v(cy - singleStart(down, left, right), 0, cx);
    if (right === 2) {
      h(cx + doubleStart(up, down) - e, 9, cy - d);
      h(cx + doubleStart(down, up) - e, 9, cy + d);
    }
    if (left === 2) {
      h(cx - doubleStart(up, down) + e, 0, cy - d);
      h(cx - doubleStart(down, up) + e, 0, cy + d);
    }
    if (down === 2) {
      v(cy + doubleStart(left, right) - e, 16, cx - d);
      v(cy + doubleStart(right, left) - e, 16, cx + d);
    }
    if (up === 2) {
      v(cy - doubleStart(left, right) + e, 0, cx - d);
      v(cy - doubleStart(right, left) + e, 0, cx + d);
    }
    return rects;
  }

  setWaiting('none');
  if (key === null) {
    noKey();
  } else {
    setState('down', 'Connecting to the program…');
    connect();
  }
  focusInput();
})();
