// Runs first, before the page's main script, and stands in for it while it is
// not there: when that script cannot be fetched, the status line says so in
// place of "Loading" for ever. A script that fails to load fires an error event
// that does not bubble, seen here in the capture phase on the window; a script
// that never comes is given the script element's data-wait seconds.
'use strict';

(function () {
  const kWait = Number(document.currentScript?.dataset.wait) || 15;
  const kCodeLost = "The program's code could not be fetched";

  // Said once the status line is there, unless the main script has come
  // meanwhile (it sets window.trafficSignal first of all) and says the rest.
  function Say(why) {
    if (window.trafficSignal) return;
    const status = document.getElementById('status');
    if (!status) return void setTimeout(Say, 100, why);
    status.textContent = why;
    status.classList.add('failed');
  }

  window.addEventListener(
    'error',
    (event) => {
      const script = event.target;
      if (!(script instanceof HTMLScriptElement) || window.trafficSignal) return;
      const name = new URL(script.src, location.href).pathname.split('/').pop();
      Say(`${kCodeLost} (${name}). Reload the page to try again.`);
    },
    true
  );

  setTimeout(Say, kWait * 1000, `${kCodeLost}: the server has not sent main.js in ${kWait} s. Reload the page to try again.`);
})();
