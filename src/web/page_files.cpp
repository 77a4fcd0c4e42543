// A stand-in until the page's own files are compiled in: enough of a page to
// see the screen's text and type.
#include "web/page_files.h"

namespace furlo {

namespace {

// The script keeps the screen as rows of single characters. A full frame replaces them all; a
// cells frame sets single ones, less 1 each way because frames count from 1. In the names table, 1
// means that the browser's name is sent as it is, and a string is the name keyNamed expects
// instead.
constexpr std::string_view kIndex = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Furlomatic</title></head>
<body style="background:#000;color:#aaa">
<pre id="screen"></pre>
<script>
const screen = document.getElementById('screen');
let rows = [];
const ws = new WebSocket('ws://' + location.host + '/ws');
ws.onmessage = (e) => {
  const f = JSON.parse(e.data);
  if (f.t === 'full') rows = f.rows.map((r) => [...r]);
  if (f.t === 'cells') for (const [r, c, ch] of f.cells) rows[r - 1][c - 1] = ch;
  screen.textContent = rows.map((r) => r.join('')).join('\n');
};
const names = {Enter: 1, Escape: 1, Backspace: 1, Delete: 1, ArrowLeft: 'Left',
               ArrowRight: 'Right', Home: 1, End: 1};
document.addEventListener('keydown', (e) => {
  const n = names[e.key];
  if (n) ws.send(JSON.stringify({t: 'key', key: n === 1 ? e.key : n}));
  else if (e.key.length === 1) ws.send(JSON.stringify({t: 'text', text: e.key}));
  e.preventDefault();
});
history.replaceState(null, '', '/');
</script></body></html>
)";

}  // namespace

// The path must come without its query, as pathOf gives it: "/?x=1" matches neither name. The
// views in the result point at static text, so nothing has to be freed.
std::optional<PageFile> pageFile(std::string_view path) {
    if (path == "/" || path == "/index.html") return PageFile{"text/html; charset=utf-8", kIndex};
    return std::nullopt;
}

}  // namespace furlo
