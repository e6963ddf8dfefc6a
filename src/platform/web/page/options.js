// What the page's address asks for: ?clock=virtual plays the whole run at once, ?still=T stops
// at the screen of time T, ?speed=N plays N times faster, and ?test puts the screen and the exit
// code where scripts can read them (window.introTest). A value the page does not understand is
// said in the bar, never taken as something else.

export const kRealTime = 0;
export const kVirtual = 1;
export const kStill = 2;

// Seconds ("34.5"), minutes and seconds ("1:20.5"), or hours too ("0:01:20"), in milliseconds;
// null for anything else.
export function parseTime(text) {
  const parts = String(text).split(':');
  if (parts.length > 3) return null;
  const last = parts.length - 1;
  if (!parts.every((p, i) => (i === last ? /^\d+(\.\d+)?$/ : /^\d+$/).test(p))) return null;
  return parts.reduce((total, p) => total * 60 + Number(p), 0) * 1000;
}

export function readOptions(search) {
  const params = new URLSearchParams(search);
  const problems = [];
  let timing = params.get('clock') === 'virtual' ? kVirtual : kRealTime;
  let stillMs = null;
  if (params.has('still')) {
    stillMs = parseTime(params.get('still'));
    if (stillMs === null) {
      problems.push(`The time in ?still=${params.get('still')} was not understood: give seconds (34.5) or minutes and seconds (1:20.5)`);
    } else {
      timing = kStill;
    }
  }
  let speed = 1;
  if (params.has('speed')) {
    const text = params.get('speed');
    if (/^\d+$/.test(text) && Number(text) >= 1 && Number(text) <= 1000) {
      speed = Number(text);
    } else {
      problems.push(`?speed=${text} was not understood: give a whole number from 1 to 1000`);
    }
  }
  return { timing, stillMs, speed, testing: params.has('test'), problems };
}
