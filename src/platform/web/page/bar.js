// The bar of controls under the picture: its message, and when it shows. It keeps out of the
// picture's way while the intro plays and nobody moves, but stays while it has something new to
// say, while a control in it has the focus or the pointer, once the run has ended, while the
// viewer holds it still (paused, or at its end), and wherever it does not cover the picture at
// all (a phone held upright has room below it).

const kAwakeMs = 2500;
// Long enough to read the message at a leisurely pace.
const kMessageMs = (text) => Math.min(15000, Math.max(5000, 60 * text.length));

export function createBar({ bar, status }) {
  let awakeUntil = 0;
  let messageUntil = 0;
  let ended = false;
  let held = false;
  let coversPicture = true;
  let timer = 0;

  function update() {
    const now = performance.now();
    const focused = bar.contains(document.activeElement) || bar.matches(':hover');
    const shown = ended || held || focused || !coversPicture || now < awakeUntil || now < messageUntil;
    document.body.classList.toggle('bar-hidden', !shown);
    clearTimeout(timer);
    const next = Math.max(awakeUntil, messageUntil);
    if (shown && next > now) timer = setTimeout(update, next - now + 10);
  }

  bar.addEventListener('focusin', update);
  bar.addEventListener('focusout', () => setTimeout(update));
  bar.addEventListener('pointerenter', update);
  bar.addEventListener('pointerleave', update);

  return {
    // Called by the page with each message; one said again is shown again.
    say(text) {
      if (status.textContent !== text) status.textContent = text;
      messageUntil = performance.now() + kMessageMs(text);
      update();
    },
    text: () => status.textContent,
    // Called on the user's every move: the mouse, a touch, a key.
    wake() {
      awakeUntil = performance.now() + kAwakeMs;
      update();
    },
    setEnded(value) {
      ended = value;
      update();
    },
    // Called while the viewer studies a still moment (paused, or held at the end).
    setHeld(value) {
      if (held === value) return;
      held = value;
      update();
    },
    // Called by the layout: whether the bar stands over the picture.
    setCoversPicture(value) {
      if (coversPicture === value) return;
      coversPicture = value;
      update();
    },
  };
}
