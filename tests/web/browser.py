#!/usr/bin/env python3
"""Plays a page made by `zpack --web` in headless Chromium for the tests.

    browser.py SCENARIO DIR QUERY OUT

serves DIR on 127.0.0.1, opens index.html?QUERY, drives it through
Chromium's debugging protocol (over a pipe: no extra packages) and writes
what it saw to OUT as JSON:

  run     waits for the game to end: exit status, printed lines, the canvas
          (RGB, base64), the kept sound (16-bit values, base64) when the
          query has audio=1, and the page's milliseconds from the first
          printed line to the end
  input   waits for the game to start, holds A until the game has saved
          key.dat, then holds the left button on the screen pixel given by
          click=X,Y in the query (through the page's scale), then as `run`
  reload  as `run`, then reloads the page and waits again: both statuses
  snapshot  holds CTRL+ALT+P until /save/SNAP0000.PCX is there and ten
          more animation frames have come (the game waits for P's release
          meanwhile), lets go, presses A, then as `run`

Every scenario copies the page's saves (/save/*.dat) to DIR/saved/ and
the printed lines to DIR/out.txt.
Exits 2 when Chromium cannot be started.
"""
import base64
import functools
import http.server
import json
import os
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = float(os.environ.get("ZOT_WEB_TIMEOUT", "120"))
DEBUG = os.environ.get("ZOT_WEB_DEBUG") == "1"  # the page's console on standard error


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


def serve(directory):
    handler = functools.partial(Quiet, directory=directory)
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def find_chromium():
    for name in (os.environ.get("ZOT_CHROMIUM", ""), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


class Browser:
    """One Chromium with one page, spoken to over --remote-debugging-pipe."""

    def __init__(self, exe):
        self.profile = tempfile.mkdtemp(prefix="zot-chromium-")
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        args = [exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
                "--autoplay-policy=no-user-gesture-required", "--mute-audio",
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                "--window-size=1280,800", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def fds():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        self.proc = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=fds, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.session = None
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")

    def send(self, message):
        os.write(self.to_child, json.dumps(message).encode() + b"\0")

    def receive(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_child, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed the pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session and not method.startswith(("Target.", "Browser.")):
            message["sessionId"] = self.session
        self.send(message)
        while True:
            reply = self.receive()
            if DEBUG and reply.get("method") in ("Runtime.consoleAPICalled", "Runtime.exceptionThrown"):
                print(json.dumps(reply.get("params"))[:400], file=sys.stderr)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})

    def eval(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError(expression + ": " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=TIMEOUT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = self.eval(expression)
            if value:
                return value
            time.sleep(0.05)  # polling the page, not timing the game
        raise RuntimeError("timed out waiting for " + expression)

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.profile, ignore_errors=True)


ENDED = "window.zotExit !== undefined && window.zotSynced"

RESULT = """(function () {
  var c = document.getElementById('canvas');
  var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  var rgb = new Uint8Array(c.width * c.height * 3);
  for (var i = 0, j = 0; i < d.length; i += 4) { rgb[j++] = d[i]; rgb[j++] = d[i + 1]; rgb[j++] = d[i + 2]; }
  function b64(u8) {
    var s = '';
    for (var i = 0; i < u8.length; i += 32768) s += String.fromCharCode.apply(null, u8.subarray(i, i + 32768));
    return btoa(s);
  }
  var sound = '';
  if (Array.isArray(window.zotAudio)) {
    var n = 0; window.zotAudio.forEach(function (a) { n += a.length; });
    var all = new Int16Array(n), at = 0;
    window.zotAudio.forEach(function (a) { all.set(a, at); at += a.length; });
    sound = b64(new Uint8Array(all.buffer));
  }
  return { exit: window.zotExit, out: window.zotOut, width: c.width, height: c.height, rgb: b64(rgb),
           sound: sound, ms: window.zotEndMs - window.zotStartMs };
})()"""


def open_page(b, url):
    b.call("Page.navigate", {"url": url})
    b.wait_for("document.readyState === 'complete' && window.zotOut !== undefined")


KEY_A = {"key": "a", "code": "KeyA", "windowsVirtualKeyCode": 65, "nativeVirtualKeyCode": 65}


def saved(name):
    return "window.Module.FS.analyzePath('/save/%s').exists" % name


def press(b, x, y):
    """Holds the left button down on the screen pixel (x, y)."""
    where = b.eval("""(function () {
      var c = document.getElementById('canvas'), r = c.getBoundingClientRect();
      return [r.left, r.top, r.width / c.width, r.height / c.height];
    })()""")
    px, py = where[0] + (x + 0.5) * where[2], where[1] + (y + 0.5) * where[3]
    b.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": px, "y": py})
    b.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": px, "y": py, "button": "left", "clickCount": 1})
    return px, py


def keep_saves(b, directory):
    """Copies the page's /save/*.dat and *.PCX to DIR/saved/."""
    files = b.eval("""(function () {
      var FS = window.Module.FS, out = {};
      FS.readdir('/save').forEach(function (n) {
        if (!/\\.(dat|pcx)$/i.test(n)) return;
        var d = FS.readFile('/save/' + n), s = '';
        for (var i = 0; i < d.length; i++) s += String.fromCharCode(d[i]);
        out[n] = btoa(s);
      });
      return out;
    })()""")
    os.makedirs(os.path.join(directory, "saved"), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(directory, "saved", name), "wb") as f:
            f.write(base64.b64decode(data))


def stuck(signum, frame):
    raise RuntimeError("the page stopped answering (a run-time that never hands control back?)")


def main():
    scenario, directory, query, out = sys.argv[1:5]
    # A page whose script never returns answers no question, not even the
    # waits' own polls: the whole run has a bound of its own.
    signal.signal(signal.SIGALRM, stuck)
    signal.alarm(int(TIMEOUT * 2))
    exe = find_chromium()
    if not exe:
        print("chromium not found", file=sys.stderr)
        return 2
    server = serve(directory)
    url = "http://127.0.0.1:%d/index.html?%s" % (server.server_address[1], query)
    try:
        b = Browser(exe)
    except Exception as e:  # a browser that does not start is a skip, not a failure
        print("chromium did not start: %s" % e, file=sys.stderr)
        return 2
    try:
        result = {}
        open_page(b, url)
        if scenario == "input":
            b.wait_for("window.zotOut.length > 0 && !!window.Module && !!window.Module.calledRun")
            b.wait_for("window.zotOut.some(function (l) { return l.indexOf('setting fps') >= 0; })")
            # Each held until the game has seen it: one pump could take a
            # press and its release together.
            b.call("Input.dispatchKeyEvent", {"type": "keyDown", "text": "a", **KEY_A})
            b.wait_for(saved("key.dat"))
            b.call("Input.dispatchKeyEvent", {"type": "keyUp", **KEY_A})
            params = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
            x, y = (int(v) for v in params.get("click", "0,0").split(","))
            px, py = press(b, x, y)
            b.wait_for(ENDED)
            b.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": px, "y": py, "button": "left",
                                                "clickCount": 1})
        if scenario == "snapshot":
            b.wait_for("window.zotOut.some(function (l) { return l.indexOf('setting fps') >= 0; })")
            ctrl = {"key": "Control", "code": "ControlLeft", "windowsVirtualKeyCode": 17}
            alt = {"key": "Alt", "code": "AltLeft", "windowsVirtualKeyCode": 18}
            p = {"key": "p", "code": "KeyP", "windowsVirtualKeyCode": 80}
            b.call("Input.dispatchKeyEvent", {"type": "keyDown", "modifiers": 2, **ctrl})
            b.call("Input.dispatchKeyEvent", {"type": "keyDown", "modifiers": 3, **alt})
            b.call("Input.dispatchKeyEvent", {"type": "keyDown", "modifiers": 3, **p})
            b.wait_for(saved("SNAP0000.PCX"))
            # P is still held: the game waits for its release, and the page
            # must go on (animation frames keep coming) while it does.
            shown = b.eval("window.zotFrames")
            b.wait_for("window.zotFrames > %d" % (shown + 10))
            result_waiting = b.eval("window.zotExit === undefined")
            b.call("Input.dispatchKeyEvent", {"type": "keyUp", "modifiers": 3, **p})
            b.call("Input.dispatchKeyEvent", {"type": "keyUp", "modifiers": 2, **alt})
            b.call("Input.dispatchKeyEvent", {"type": "keyUp", **ctrl})
            b.call("Input.dispatchKeyEvent", {"type": "keyDown", "text": "a", **KEY_A})
            b.wait_for(ENDED)
            b.call("Input.dispatchKeyEvent", {"type": "keyUp", **KEY_A})
        b.wait_for(ENDED)
        result = b.eval(RESULT)
        if scenario == "snapshot":
            result["waited"] = result_waiting
        keep_saves(b, directory)
        if scenario == "reload":
            first = result["exit"]
            b.call("Page.reload")
            b.wait_for("document.readyState === 'complete' && window.zotOut !== undefined && window.zotExit === undefined")
            b.wait_for(ENDED)
            result = b.eval(RESULT)
            result["first_exit"] = first
        with open(out, "w") as f:
            json.dump(result, f)
        with open(os.path.join(directory, "out.txt"), "w") as f:
            f.write("".join(line + "\n" for line in result["out"]))
        return 0
    finally:
        b.close()
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
