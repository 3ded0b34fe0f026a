// The web host's key map as the build writes it: the JS library that the tool
// given as the argument prints, loaded as Emscripten would load it, against every
// key the page takes by its KeyboardEvent.code, with the PC key that it is (scan
// code, plus 0x100 for the keys with the extended prefix).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import test from 'node:test';
import vm from 'node:vm';

const kExtended = 0x100;
const kExpected = {
  Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
  Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C,
  Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, BracketLeft: 0x1A, BracketRight: 0x1B,
  Enter: 0x1C, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, Backslash: 0x2B,
  Comma: 0x33, Period: 0x34, Slash: 0x35, Space: 0x39,
  F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42,
  F9: 0x43, F10: 0x44, F11: 0x57, F12: 0x58,
  IntlBackslash: 0x56,  // left of Z on ISO keyboards
  ScrollLock: 0x46, Pause: kExtended | 0x46,
  Insert: kExtended | 0x52, Home: kExtended | 0x47, PageUp: kExtended | 0x49,
  Delete: kExtended | 0x53, End: kExtended | 0x4F, PageDown: kExtended | 0x51,
  ArrowRight: kExtended | 0x4D, ArrowLeft: kExtended | 0x4B, ArrowDown: kExtended | 0x50,
  ArrowUp: kExtended | 0x48,
  NumpadDivide: kExtended | 0x35, NumpadMultiply: 0x37, NumpadSubtract: 0x4A,
  NumpadAdd: 0x4E, NumpadEnter: kExtended | 0x1C, NumpadDecimal: 0x53,
  Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49, Numpad4: 0x4B, Numpad5: 0x4C,
  Numpad6: 0x4D, Numpad1: 0x4F, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52,
};
// The letters, along the rows of the keyboard as set 1 numbers them.
for (const [row, first] of [['QWERTYUIOP', 0x10], ['ASDFGHJKL', 0x1E], ['ZXCVBNM', 0x2C]]) {
  [...row].forEach((letter, i) => { kExpected['Key' + letter] = first + i; });
}

function LoadMap() {
  const source = execFileSync(process.argv[2], { encoding: 'utf8' });
  const library = {};
  vm.runInNewContext(source, {
    LibraryManager: { library },
    mergeInto: (into, added) => Object.assign(into, added),
  });
  return library.$WebHostScanCodes;
}

test('the map takes every key the page takes, as the PC key it is', () => {
  const map = LoadMap();
  assert.equal(Object.keys(kExpected).length, 93);
  for (const [code, scan] of Object.entries(kExpected)) {
    assert.equal(map[code], scan, code);
  }
});

test('the map takes no other key', () => {
  const map = LoadMap();
  for (const code of Object.keys(map)) assert.ok(code in kExpected, code);
  // Modifiers and locks alone, and Print Screen, stay with the page.
  for (const code of ['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft',
                      'AltRight', 'MetaLeft', 'CapsLock', 'NumLock', 'PrintScreen']) {
    assert.equal(map[code], undefined, code);
  }
});
