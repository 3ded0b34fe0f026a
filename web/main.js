// Starts the program in the canvas, says in the status line what the page is
// doing (loading, running, ended, or why it cannot run), shows what the program
// writes to standard error, and starts it afresh on "Run again".
// window.trafficSignal keeps the times of the run for whoever measures it.
//
// Deferred, so that the page and its status line show while this script is on
// its way (loading.js says so if it never comes); the program's code is fetched
// and compiled, and its driver file fetched, from the moment it runs.
'use strict';

(function () {
  const run = (window.trafficSignal = { started: 0, presents: [], ended: null, runs: 0, failed: null });

  // Why this page cannot run the program here at all, before asking for anything.
  function CannotRun() {
    if (location.protocol === 'file:') {
      return 'This page cannot load the program from a file: serve it (make serve-web) and open it from there.';
    }
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      return 'This browser cannot run WebAssembly, which the program is made of (it may be switched off).';
    }
    return null;
  }

  const kCodeLost = "The program's code could not be fetched";

  // The compiled program. A server that sends the code with another type than
  // application/wasm still gets it compiled, from its bytes.
  async function Compile() {
    let response;
    try {
      response = await fetch('traffic-signal.wasm');
    } catch {
      throw new Error(kCodeLost + ': the server did not answer. Reload the page to try again.');
    }
    if (!response.ok) {
      const answer = [response.status, response.statusText].filter(Boolean).join(' ');
      throw new Error(`${kCodeLost} (traffic-signal.wasm: ${answer}). Reload the page to try again.`);
    }
    const copy = response.clone();
    try {
      return await WebAssembly.compileStreaming(response);
    } catch (error) {
      if (!(error instanceof TypeError)) throw CompileFailed(error);
    }
    try {
      return await WebAssembly.compile(await copy.arrayBuffer());
    } catch (error) {
      throw CompileFailed(error);
    }
  }

  function CompileFailed(error) {
    return new Error(`This browser cannot run the program's WebAssembly code: ${error.message}`);
  }

  // The driver file's bytes, or null when the page cannot have it.
  const FetchDriver = () =>
    fetch('EGAVGA.BGI').then(
      (response) => (response.ok ? response.arrayBuffer() : null),
      () => null
    );

  const cannot = CannotRun();
  // Compiled once, as the page loads; each run is a new instance of it.
  const compiled = cannot ? null : Compile();
  const firstDriver = cannot ? null : FetchDriver();
  compiled?.catch(() => {});  // said once the page has its status line

  // Room kept around the screen, and below it for the status line and the
  // button, in device pixels: zooming in makes the text larger, never the
  // picture smaller. The page scrolls to what does not fit.
  const kBelow = 96;
  const kMargin = 16;

  // The lamps' centres and names, top to bottom; a lamp that is not black is lit.
  const kLamps = [
    [282, 70, 'red'],
    [282, 180, 'yellow'],
    [282, 290, 'green'],
  ];

  function Begin() {
    const main = document.querySelector('main');
    const canvas = document.getElementById('screen');
    const status = document.getElementById('status');
    const stderr = document.getElementById('stderr');
    const again = document.getElementById('again');

    // The largest whole number of device pixels for each screen pixel that fits.
    function FitScreen() {
      const ratio = window.devicePixelRatio || 1;
      const width = document.documentElement.clientWidth * ratio - kMargin;
      const height = window.innerHeight * ratio - kMargin - kBelow;
      const scale = Math.max(1, Math.floor(Math.min(width / 640, height / 480)));
      main.style.padding = kMargin / 2 / ratio + 'px';
      canvas.style.width = (scale * 640) / ratio + 'px';
      canvas.style.height = (scale * 480) / ratio + 'px';
    }

    // A change of devicePixelRatio (zoom, another monitor) fires no resize event.
    function WatchRatio() {
      matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)').addEventListener(
        'change',
        () => {
          FitScreen();
          WatchRatio();
        },
        { once: true }
      );
    }

    function Fail(why) {
      run.failed = why;
      status.textContent = why;
      status.classList.add('failed');
    }

    function NameLamp(module) {
      const lit = kLamps.filter(([x, y]) => module.screenColour(x, y) !== 0).map((l) => l[2]);
      const name = lit.length ? 'Traffic signal, the ' + lit.join(' and ') + ' lamp lit' : 'Traffic signal, no lamp lit';
      if (canvas.getAttribute('aria-label') !== name) canvas.setAttribute('aria-label', name);
    }

    function Say(text) {
      stderr.textContent += text + '\n';
    }

    // A phone or tablet has no keys to press: a tap on the picture is Space.
    const RunningText = () =>
      matchMedia('(pointer: coarse)').matches
        ? 'Running. Tap the picture or press a key to end it.'
        : 'Running. Press a key to end it.';

    let module = null;  // the run's, while it runs

    async function Start() {
      run.runs += 1;
      run.presents = [];
      run.ended = null;
      stderr.textContent = '';
      // The focus leaves the button as it hides; keys go to the program anyway,
      // and the picture shows it has them when the button was pressed by key.
      if (!again.hidden) canvas.focus();
      again.hidden = true;
      // The first run's driver file was asked for as the page loaded; each run
      // again reads it afresh, as the desktop program would.
      const driver = run.runs === 1 ? firstDriver : FetchDriver();
      let code;
      try {
        code = await compiled;
      } catch (error) {
        Fail(error.message);
        return;
      }
      status.textContent = RunningText();
      run.started = performance.now();
      await TrafficSignal({
        canvas: canvas,
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(code, imports).then((instance) => receive(instance));
          return {};
        },
        print: Say,
        printErr: Say,
        // The program's current directory: the driver file, when the page has it.
        files: {},
        preRun: [
          (instance) => {
            module = instance;
            module.addRunDependency('driver file');
            driver.then((bytes) => {
              if (bytes) module.files['EGAVGA.BGI'] = new Uint8Array(bytes);
              module.removeRunDependency('driver file');
            });
          },
        ],
        onPresent(left, top, right, bottom) {
          run.presents.push({ time: performance.now(), left, top, right, bottom });
          NameLamp(this);
        },
        onRunEnd(code) {
          module = null;
          run.ended = { status: code, time: performance.now() };
          status.textContent = 'The program ended with status ' + code + '.';
          again.hidden = false;
        },
      });
    }

    // What loading.js said while this script was late no longer holds.
    if (status.classList.contains('failed')) {
      status.classList.remove('failed');
      status.textContent = 'Loading the program…';
    }
    FitScreen();
    WatchRatio();
    window.addEventListener('resize', FitScreen);
    if (cannot) return Fail(cannot);
    if (typeof TrafficSignal !== 'function') {
      return Fail(kCodeLost + ' (traffic-signal.js). Reload the page to try again.');
    }
    // A click, or a tap that neither scrolled nor zoomed, on the picture.
    canvas.addEventListener('click', () => module?.pressKey('Space'));
    again.addEventListener('click', Start);
    Start();
  }

  document.addEventListener('DOMContentLoaded', Begin);
})();
