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

  // The key reaches the program once, in the address; then it leaves the address bar, and the
  // page carries on with the cookie the first answer set.
  const params = new URLSearchParams(location.search);
  const key = params.get('key');
  if (key !== null) {
    params.delete('key');
    const rest = params.toString();
    history.replaceState(null, '', location.pathname + (rest ? '?' + rest : '') + location.hash);
  }

  // ---- the screen ----

  const cells = [];
  for (let r = 0; r < ROWS; r++) {
    const row = document.createElement('div');
    const line = [];
    for (let c = 0; c < COLS; c++) {
      const cell = document.createElement('span');
      cell.textContent = ' ';
      cell.className = 'f7 k0';
      row.appendChild(cell);
      line.push(cell);
    }
    screen.appendChild(row);
    cells.push(line);
  }
  let cursor = null;  // the cell that shows the cursor

  const glyphRules = [];
  const drawn = glyphClasses();

  function paint(cell, ch, attr) {
    if (cell.textContent !== ch) cell.textContent = ch;
    let cls = 'f' + (attr & 15) + ' k' + ((attr >> 4) & 7);
    if (attr & 128) cls += ' b';
    const g = drawn.get(ch);
    if (g) cls += ' g ' + g;
    if (cell === cursor) cls += ' c';
    if (cell.className !== cls) cell.className = cls;
  }

  function placeCursor(pos, on) {
    if (cursor) cursor.classList.remove('c');
    cursor = null;
    if (Array.isArray(pos) && pos.length === 2) {
      const [r, c] = pos;
      screen.dataset.cursor = r + ',' + c;
      if (on !== false && r >= 1 && r <= ROWS && c >= 1 && c <= COLS) {
        cursor = cells[r - 1][c - 1];
        cursor.classList.add('c');
      }
    }
  }

  function setWaiting(what) {
    if (what === 'line' || what === 'key' || what === 'none') screen.dataset.waiting = what;
  }

  function setBorder(colour) {
    if (Number.isInteger(colour) && colour >= 0 && colour < 16) border.dataset.colour = colour;
  }

  function full(f) {
    if (!Array.isArray(f.rows) || !Array.isArray(f.attrs)) return;
    for (let r = 0; r < ROWS; r++) {
      const text = String(f.rows[r] || '').padEnd(COLS, ' ');
      const attrs = f.attrs[r] || [];
      for (let c = 0; c < COLS; c++) paint(cells[r][c], text[c], attrs[c] | 0);
    }
    placeCursor(f.cursor, f.cursorOn);
    if ('border' in f) setBorder(f.border);
    if ('waiting' in f) setWaiting(f.waiting);
  }

  function changed(f) {
    if (Array.isArray(f.cells)) {
      for (const [r, c, ch, attr] of f.cells) {
        if (r >= 1 && r <= ROWS && c >= 1 && c <= COLS && typeof ch === 'string' && ch.length === 1)
          paint(cells[r - 1][c - 1], ch, attr | 0);
      }
    }
    if ('cursor' in f) placeCursor(f.cursor, f.cursorOn);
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
    const url = scheme + location.host + '/ws' + (key !== null ? '?key=' + encodeURIComponent(key) : '');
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
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      connected = false;
      if (!over) retry();
    };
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
  function fit() {
    const keys = document.getElementById('below');
    const dpr = window.devicePixelRatio || 1;
    const [sideW, sideH] = sideRoom();
    const availW = (document.documentElement.clientWidth - sideW) * 0.98;
    const availH = (window.innerHeight - keys.offsetHeight - sideH) * 0.96;
    // The border is a twentieth of a cell's width each side.
    const s = Math.max(0.2, Math.min(availW / (720 + 36), availH / (400 + 36)));
    const cw = Math.max(1, Math.floor(9 * s * dpr)) / dpr;
    const ch = Math.max(1, Math.floor(16 * s * dpr)) / dpr;
    if (cw * dpr !== drawnFor[0] || ch * dpr !== drawnFor[1]) {
      drawnFor = [cw * dpr, ch * dpr];
      drawGlyphs(drawnFor[0], drawnFor[1], dpr);
    }
    const root = document.documentElement.style;
    root.setProperty('--cw', cw + 'px');
    root.setProperty('--ch', ch + 'px');
    root.setProperty('--pad', Math.max(1, Math.round(18 * s * dpr)) / dpr + 'px');
    root.setProperty('--font', Math.min(ch * 0.94, cw / 0.6) + 'px');
  }
  window.addEventListener('resize', fit);
  fit();

  // ---- box and block characters, drawn so that they join from cell to cell ----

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
    for (const [ch, a] of Object.entries(arms)) shapes.set(ch, boxRects(a));
    shapes.set('█', [[0, 0, 9, 16]]);
    shapes.set('▀', [[0, 0, 9, 8]]);
    shapes.set('▄', [[0, 8, 9, 8]]);
    shapes.set('▌', [[0, 0, 4.5, 16]]);
    shapes.set('▐', [[4.5, 0, 4.5, 16]]);
    for (const ch of '░▒▓') shapes.set(ch, []);

    const sheet = [...document.styleSheets].find((s) => s.href && s.href.includes('style.css')) ||
      document.styleSheets[0];
    const classes = new Map();
    let n = 0;
    for (const [ch, rects] of shapes) {
      const name = 'g' + (n++);
      try {
        const rule = sheet.cssRules[sheet.insertRule(`.${name}::before{}`, sheet.cssRules.length)];
        glyphRules.push({rule, rects, ch});
        classes.set(ch, name);
      } catch (e) {
        // Without the rule the font's own character shows.
      }
    }
    return classes;
  }

  // The shapes drawn again for cells of w x h device pixels: lines on whole pixels, at least one
  // thick, so that they stay sharp and never vanish in a small window. They are layers of
  // plain CSS gradients in the cell's own colour: no image, so nothing a page's policy refuses.
  function drawGlyphs(w, h, dpr) {
    const sx = w / 9, sy = h / 16;
    const px = (n) => n / dpr + 'px';
    const whole = (a, b, scale) => {
      const from = Math.round(a * scale);
      return [from, Math.max(from + 1, Math.round(b * scale))];
    };
    const dot = px(2 * Math.max(1, Math.round(sx)));
    const shades = {
      '░': `conic-gradient(currentColor 0 25%, transparent 0 100%) 0 0 / ${dot} ${dot}`,
      '▒': `repeating-conic-gradient(currentColor 0 25%, transparent 0 50%) 0 0 / ${dot} ${dot}`,
      '▓': `conic-gradient(transparent 0 25%, currentColor 0 100%) 0 0 / ${dot} ${dot}`,
    };
    for (const {rule, rects, ch} of glyphRules) {
      const layers = shades[ch] ? [shades[ch]] : rects.map(([x, y, rw, rh]) => {
        const [x0, x1] = whole(x, x + rw, sx);
        const [y0, y1] = whole(y, y + rh, sy);
        return `linear-gradient(currentColor, currentColor) ${px(x0)} ${px(y0)} / ${px(x1 - x0)} ${px(y1 - y0)} no-repeat`;
      });
      rule.style.setProperty('background', layers.join(', '));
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
  setState('down', 'Connecting to the program…');
  connect();
  focusInput();
})();
