// Starts the program in the canvas, shows what it writes to standard error and
// how it ended, and starts it afresh on "Run again". window.trafficSignal keeps
// the times of the run for whoever measures it.
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const status = document.getElementById('status');
  const stderr = document.getElementById('stderr');
  const again = document.getElementById('again');
  const run = (window.trafficSignal = { started: 0, presents: [], ended: null, runs: 0 });
  // Compiled once, as the page loads (index.html); each run is a new instance of it.
  const compiled = window.trafficSignalCode;

  // Room kept below the screen for the status line and the button.
  const kBelow = 96;
  const kMargin = 16;

  // The largest whole number of device pixels for each screen pixel that fits.
  function FitScreen() {
    const ratio = window.devicePixelRatio || 1;
    const width = document.documentElement.clientWidth - kMargin;
    const height = window.innerHeight - kMargin - kBelow;
    const scale = Math.max(1, Math.floor(Math.min((width * ratio) / 640, (height * ratio) / 480)));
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

  // The lamps' centres and names, top to bottom; a lamp that is not black is lit.
  const kLamps = [
    [282, 70, 'red'],
    [282, 180, 'yellow'],
    [282, 290, 'green'],
  ];

  function NameLamp(module) {
    const lit = kLamps.filter(([x, y]) => module.screenColour(x, y) !== 0).map((l) => l[2]);
    const name = lit.length ? 'Traffic signal, the ' + lit.join(' and ') + ' lamp lit' : 'Traffic signal, no lamp lit';
    if (canvas.getAttribute('aria-label') !== name) canvas.setAttribute('aria-label', name);
  }

  function Say(text) {
    stderr.textContent += text + '\n';
  }

  async function Start() {
    run.runs += 1;
    run.presents = [];
    run.ended = null;
    stderr.textContent = '';
    again.hidden = true;
    status.textContent = 'Running. Press a key to end it.';
    // The first run's driver file was asked for as the page loaded; each run
    // again reads it afresh, as the desktop program would.
    const driver = run.runs === 1 ? window.trafficSignalDriver : window.trafficSignalFetchDriver();
    run.started = performance.now();
    canvas.focus();
    await TrafficSignal({
      canvas: canvas,
      instantiateWasm(imports, receive) {
        compiled.then((module) => WebAssembly.instantiate(module, imports)).then((instance) => receive(instance));
        return {};
      },
      print: Say,
      printErr: Say,
      // The program's current directory: the driver file, when the page has it.
      files: {},
      preRun: [
        (module) => {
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
        run.ended = { status: code, time: performance.now() };
        status.textContent = 'The program ended with status ' + code + '.';
        again.hidden = false;
      },
    });
  }

  again.addEventListener('click', Start);
  window.addEventListener('resize', FitScreen);
  FitScreen();
  WatchRatio();
  Start();
})();
