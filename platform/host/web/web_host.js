// The browser side of the web host: the canvas, the keys, the sleeps and the
// files the page hands the program.
//
// Keys are the whole page's while the program runs, wherever the focus is, save
// on the page's own controls (a button, a link, a field), which keep theirs.
//
// Keys arrive as events while the program sleeps; the handler only queues them
// and wakes the sleep on a later task (a MessageChannel message), since resuming
// the program from inside an event handler would run it with the handler still
// on the stack. A sleep is one timer, set short of the deadline by about as much
// as timers have lately fired late, and a spin for the last millisecond or so:
// a timer takes whole milliseconds and fires a fraction of one late, and short
// timers chained after it would be held to 4 ms each.

mergeInto(LibraryManager.library, {
  $WebHost__deps: ['$WebHostScanCodes'],
  $WebHost: {
    canvas: null,
    context: null,
    keys: [],       // packed keystrokes not yet taken by the program
    step: null,     // the sleep in progress: looks again at its deadline
    timer: 0,
    timerDue: 0,    // when the timer should fire
    // How late the last timers fired, in milliseconds; they fire later while the
    // page is still loading.
    lateness: [1],
    channel: null,
    onKey: null,
    keyTarget: null,  // the window whose keys the program takes

    // How long before a deadline a timer is set for: a little more than most of
    // the last timers were late; the rest of the wait is spent in a short spin.
    timerSlack: function() {
      var sorted = WebHost.lateness.slice().sort(function(a, b) { return a - b; });
      var most = sorted[Math.floor(0.9 * (sorted.length - 1))];
      return Math.min(Math.max(most + 0.2, 0.5), 4);
    },

    // The sleep's timer fired: notes how late, then looks at the deadline.
    onTimer: function() {
      WebHost.lateness.push(Math.max(0, performance.now() - WebHost.timerDue));
      if (WebHost.lateness.length > 16) WebHost.lateness.shift();
      if (WebHost.step) WebHost.step();
    },

    // Wakes the sleep in progress on a later task.
    wakeSoon: function() {
      if (!WebHost.step) return;
      if (!WebHost.channel) {
        WebHost.channel = new MessageChannel();
        WebHost.channel.port1.onmessage = function() {
          if (WebHost.step) WebHost.step();
        };
      }
      WebHost.channel.port2.postMessage(0);
    },

    // The bytes of the page's file `name` (Module.files), or null.
    file: function(name) {
      var files = Module['files'] || {};
      return Object.prototype.hasOwnProperty.call(files, name) ? files[name] : null;
    },

    // Every listener, timer and message of the host stops; the picture stays.
    stop: function() {
      if (WebHost.keyTarget && WebHost.onKey) {
        WebHost.keyTarget.removeEventListener('keydown', WebHost.onKey);
      }
      WebHost.onKey = null;
      WebHost.keyTarget = null;
      clearTimeout(WebHost.timer);
      WebHost.step = null;
      if (WebHost.channel) {
        WebHost.channel.port1.onmessage = null;
        WebHost.channel.port1.close();
        WebHost.channel = null;
      }
      WebHost.keys = [];
    },

    // Whether `target`, where a key event arrived, is one of the page's controls.
    onControl: function(target) {
      return !!(target && target.closest &&
                (target.closest('button, a[href], input, select, textarea, summary') ||
                 target.isContentEditable));
    },

    // Queues the keystroke of the PC key whose KeyboardEvent.code is `code`, with
    // the modifier bits `modifiers`; false when the map has no such key.
    queue: function(code, modifiers) {
      var scan = WebHostScanCodes[code];
      if (scan === undefined) return false;
      WebHost.keys.push(scan | (modifiers << 9));
      WebHost.wakeSoon();
      return true;
    }
  },

  web_open__deps: ['$WebHost'],
  web_open: function(screen) {
    var canvas = Module['canvas'];
    if (!canvas || !canvas.getContext) return 0;
    // A desynchronized canvas goes to the screen without a compositor frame each
    // time it changes, which is most of what a lamp change costs the page.
    var context = canvas.getContext('2d', {alpha: false, desynchronized: true});
    if (!context) return 0;
    WebHost.canvas = canvas;
    WebHost.context = context;
    WebHost.onKey = function(event) {
      if (event.defaultPrevented || WebHost.onControl(event.target)) return;
      // KeyboardEvent.code to the PC key, from the map that the build writes from
      // the table of the PC keys (web_scan_codes.js).
      var modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
                      (event.getModifierState('CapsLock') ? 8 : 0) |
                      (event.getModifierState('NumLock') ? 16 : 0);
      if (WebHost.queue(event.code, modifiers)) event.preventDefault();
    };
    WebHost.keyTarget = canvas.ownerDocument.defaultView;
    WebHost.keyTarget.addEventListener('keydown', WebHost.onKey);
    // The page presses a key for the program, as a tap on the picture does: the
    // key's KeyboardEvent.code, no modifiers.
    Module['pressKey'] = function(code) {
      return WebHost.onKey !== null && WebHost.queue(code, 0);
    };
    // The page may look at the screen memory, to tell what the picture shows.
    Module['screenColour'] = function(x, y) {
      return HEAPU8[screen + y * 640 + x];
    };
    return 1;
  },

  web_close__deps: ['$WebHost'],
  web_close: function() {
    WebHost.stop();
  },

  // Draws `width` x `height` pixels of RGBA at (left, top), then tells the page.
  web_present__deps: ['$WebHost'],
  web_present: function(pixels, left, top, width, height) {
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, 4 * width * height);
    WebHost.context.putImageData(new ImageData(bytes, width, height), left, top);
    if (Module['onPresent']) Module['onPresent'](left, top, left + width - 1, top + height - 1);
  },

  // The size of the page's file `name`, or -1 when it gave none of that name.
  web_file_size__deps: ['$WebHost'],
  web_file_size: function(name) {
    var bytes = WebHost.file(UTF8ToString(name));
    return bytes ? bytes.length : -1;
  },

  // Copies the page's file `name` to `into`, which has room for all of it.
  web_file_read__deps: ['$WebHost'],
  web_file_read: function(name, into) {
    HEAPU8.set(WebHost.file(UTF8ToString(name)), into);
  },

  // The next queued keystroke, packed (scan | extended << 8 | modifiers << 9);
  // -1 when none waits.
  web_take_key__deps: ['$WebHost'],
  web_take_key: function() {
    return WebHost.keys.length ? WebHost.keys.shift() : -1;
  },

  // Sleeps until performance.now() reaches `deadline` or a key is queued.
  web_sleep__deps: ['$WebHost', '$callUserCallback', '$runtimeKeepalivePush',
                    '$runtimeKeepalivePop'],
  web_sleep: function(deadline) {
    Asyncify.handleSleep(function(wakeUp) {
      {{{ runtimeKeepalivePush() }}}
      WebHost.step = function() {
        clearTimeout(WebHost.timer);
        var left = deadline - performance.now();
        if (WebHost.keys.length == 0 && left > 0) {
          if (left == Infinity) return;  // until a key
          var slack = WebHost.timerSlack();
          if (left > slack + 1) {
            // Timers take whole milliseconds.
            var delay = Math.floor(left - slack);
            WebHost.timerDue = performance.now() + delay;
            WebHost.timer = setTimeout(WebHost.onTimer, delay);
            return;
          }
          while (performance.now() < deadline) {
          }
        }
        WebHost.step = null;
        {{{ runtimeKeepalivePop() }}}
        callUserCallback(wakeUp);
      };
      // Even a deadline already reached is met on a later task, never in here.
      WebHost.wakeSoon();
    });
  },

  // Tells the page that the run ended with `status`; nothing of the host runs on.
  web_end__deps: ['$WebHost'],
  web_end: function(status) {
    WebHost.stop();
    if (Module['onRunEnd']) Module['onRunEnd'](status);
  }
});
