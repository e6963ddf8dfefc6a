// Studying the run: pause, seeks, steps and speed through the module's transport, where the run
// stands in the bar, the moment in the address (#t=, #f=, #from=&to=&loop) and its link, and the
// keys' help. The transport itself is the core's (web_page.cpp exports it): nothing here replays.

export const kTicksPerSecond = 125875000;
export const kTicksPerMs = 125875;
export const kTicksPerFrame = 1796000;

// Seconds as the address gives them ("83.5", "1:23.500"), through the module's own reading so
// that the page lands where the window's --start and intro-tool shot do: ticks, or null. A
// leading minus is read too, to be clamped with a note rather than refused.
function readTime(module, text) {
  const negative = text.startsWith('-');
  // Called straight, not through ccall, which takes any call made while the run waits for an
  // asynchronous one and hands back a promise.
  const bytes = new TextEncoder().encode(negative ? text.slice(1) : text);
  const at = module._malloc(bytes.length + 1);
  module.HEAPU8.set(bytes, at);
  module.HEAPU8[at + bytes.length] = 0;
  const ticks = module._web_parse_time(at);
  module._free(at);
  if (ticks < 0) return null;
  return negative ? -ticks : ticks;
}

// What the address's fragment asks for: where to start, paused or playing, and a span to loop.
// Anything not understood is left out, with a note for the bar.
export function readMoment(module, hash) {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const moment = { start: null, play: params.has('play'), from: null, to: null, loop: params.has('loop'), notes: [] };
  const time = (key) => {
    if (!params.has(key)) return null;
    const text = params.get(key);
    const ticks = readTime(module, text);
    if (ticks === null) moment.notes.push(`#${key}=${text} was not understood and is ignored: give seconds (83.5) or minutes and seconds (1:23.500)`);
    return ticks;
  };
  if (params.has('f')) {
    const text = params.get('f');
    if (/^-?\d{1,9}$/.test(text)) moment.start = Number(text) * kTicksPerFrame;
    else moment.notes.push(`#f=${text} was not understood and is ignored: give a display frame's number (5852)`);
  } else {
    moment.start = time('t');
  }
  moment.from = time('from');
  moment.to = time('to');
  if (moment.from !== null && moment.start === null) {
    moment.start = moment.from;
    moment.play = true;
  }
  if (moment.to !== null) {
    if (moment.from === null) moment.from = 0;
    if (moment.to <= moment.from) {
      moment.notes.push('#to comes before #from, so the span is ignored');
      moment.to = null;
      moment.loop = false;
    } else {
      moment.play = true;
    }
  }
  return moment;
}

// A time in ticks as the address writes it back: a display frame where it stands on one, whole
// milliseconds where it can, else nine decimals rounded up, which read back to the same tick.
export function momentHash(ticks, playing) {
  let where;
  if (ticks % kTicksPerFrame === 0) {
    where = `f=${ticks / kTicksPerFrame}`;
  } else if (ticks % kTicksPerMs === 0) {
    where = `t=${(ticks / kTicksPerMs / 1000).toFixed(3)}`;
  } else {
    const ns = (BigInt(ticks) * 1000000000n + BigInt(kTicksPerSecond) - 1n) / BigInt(kTicksPerSecond);
    where = `t=${ns / 1000000000n}.${String(ns % 1000000000n).padStart(9, '0')}`;
  }
  return `#${where}${playing ? '&play' : ''}`;
}

// m:ss.mmm, the milliseconds rounded down.
export function formatTicks(ticks) {
  const ms = Math.floor(Math.max(0, ticks) / kTicksPerMs);
  const s = Math.floor(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}.${String(ms % 1000).padStart(3, '0')}`;
}

const kSpeeds = ['¼×', '½×', '1×', '2×', '4×'];

export const kKeys = [
  ['Space', 'pause and resume'],
  ['← →', '1 s back or forward (with Shift, 10 s)'],
  ['Home End', 'the start; the closing screen'],
  [', .', 'one display frame back or forward, paused'],
  ['[ ]', 'the program\'s previous or next wait (one colour of a fade, one letter), paused'],
  ['- +', 'slower or faster: ¼, ½, 1, 2 or 4 times'],
  ['L', 'copy the link of this moment'],
  ['I', 'look inside: the DAC and display memory'],
  ['F', 'fullscreen (or double-click)'],
  ['Ctrl+C', 'the break key'],
  ['?', 'these keys'],
];

// The facts the module keeps of the transport (web_facts), by name.
const kFactNames = ['time', 'frame', 'wait', 'waits', 'waitMs', 'paused', 'ended', 'replaying', 'studied', 'speed', 'playing', 'end'];

export function createStudy({ module, bar, where, pauseButton, linkButton, helpButton, help, onMoved }) {
  let active = false; // a real-time run of the transport is in progress
  let loop = null; // { from, to, again }: the span the address asked for
  let facts = null;
  let shownText = '';
  let map = null;
  let wasEnded = false;
  let noted = false; // the bar holds a note of the address's moment
  let picture = null; // { picture, play }: a picture of a new set to land on, once the map says where
  let moment = null; // the address's moment, to land on once the map gives the run's end
  let presented = false; // the run's first picture is on the canvas

  function readFacts() {
    const at = module._web_facts() / 8;
    const values = module.HEAPF64.subarray(at, at + kFactNames.length);
    const next = {};
    kFactNames.forEach((name, i) => (next[name] = values[i]));
    for (const name of ['paused', 'ended', 'replaying', 'studied', 'playing']) next[name] = next[name] !== 0;
    next.act = module.UTF8ToString(module._web_facts_act());
    next.text = module.UTF8ToString(module._web_facts_text());
    return next;
  }

  // The run as the transport's survey found it: its end and the acts, for the timeline. Asking
  // has the run mapped at its next wait (one replay of the whole run), so the page asks only once
  // the run's first picture is shown, or when it must land somewhere.
  function readMap() {
    if (map) return map;
    const json = module.UTF8ToString(module._web_map_json());
    const read = JSON.parse(json);
    if (read.end > 0) map = read;
    return map;
  }

  // The moment where a picture of the set shows whole, from the run's own map; false while the
  // run is not mapped yet.
  function landOnPicture() {
    const at = readMap()?.pictures?.[picture.picture];
    if (at === undefined) return false;
    module._web_seek(at);
    if (picture.play) module._web_resume();
    else module._web_pause();
    picture = null;
    return true;
  }

  function update() {
    if (!active) return;
    if (picture) landOnPicture();
    if (moment && readMap()) {
      const given = moment;
      moment = null;
      land(given);
    }
    facts = readFacts();
    if (!facts.playing) return;
    // The span the address asked for: played over and over, or once and then held.
    if (loop && !facts.paused && !facts.replaying && facts.time >= loop.to) {
      if (loop.again) module._web_seek(loop.from);
      else module._web_pause();
      facts = readFacts();
    }
    const showWhere = facts.paused || facts.replaying || facts.ended;
    const text = showWhere ? facts.text : '';
    if (text !== shownText) {
      shownText = text;
      where.textContent = text;
      where.hidden = !text;
    }
    bar.setHeld(facts.paused || facts.ended);
    // A run the viewer studied stays at its end, so that it can be sought back from.
    // (Not over a note of the address's, which says why it is there.)
    if (facts.ended && !wasEnded && !noted) bar.say('The run has reached its end: seek back on the timeline, or play it again.');
    if (facts.ended !== wasEnded) noted = false;
    wasEnded = facts.ended;
    pauseButton.textContent = facts.paused ? 'Play' : 'Pause';
    pauseButton.setAttribute('aria-pressed', String(facts.paused));
    onMoved?.(facts, presented ? readMap() : map);
  }

  function frameLoop() {
    update();
    requestAnimationFrame(frameLoop);
  }
  requestAnimationFrame(frameLoop);

  // Each command moves the transport, which wakes the run; the bar follows at once.
  function command(name, ...args) {
    if (!active) return false;
    module[`_web_${name}`](...args);
    update();
    return true;
  }

  async function copyLink() {
    if (!active || !facts) return;
    const hash = momentHash(facts.time, !facts.paused);
    // The address stays where the viewer is, without a new entry in the history.
    history.replaceState(null, '', hash);
    const link = location.href;
    try {
      // An embedding page may not allow the clipboard: then the link is there to copy by hand.
      await navigator.clipboard.writeText(link);
      bar.say(`The link of this moment is copied: ${link}`);
    } catch {
      bar.say(`The link of this moment (the clipboard is not allowed here): ${link}`);
    }
  }

  function toggleHelp(show = help.hidden) {
    help.hidden = !show;
    helpButton.setAttribute('aria-expanded', String(show));
  }

  help.replaceChildren(...kKeys.map(([keys, what]) => {
    const row = document.createElement('div');
    const k = document.createElement('kbd');
    k.textContent = keys;
    const text = document.createElement('span');
    text.textContent = what;
    row.append(k, text);
    return row;
  }));

  pauseButton.addEventListener('click', () => command('toggle_pause'));
  linkButton.addEventListener('click', copyLink);
  helpButton.addEventListener('click', () => toggleHelp());

  // The keys; a key with Ctrl, Alt or Meta belongs to the browser (or the break key).
  window.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.target instanceof HTMLInputElement) return;
    const by = (event.shiftKey ? 10 : 1) * kTicksPerSecond;
    let done = true;
    switch (event.key) {
      case ' ':
        // A focused button takes Space as its own click.
        if (event.target instanceof HTMLButtonElement) return;
        done = command('toggle_pause');
        break;
      case 'ArrowLeft': done = command('seek_by', -by); break;
      case 'ArrowRight': done = command('seek_by', by); break;
      case 'Home': done = command('seek', 0); break;
      case 'End': done = command('seek_end'); break;
      case '.': done = command('step_frame', 1); break;
      case ',': done = command('step_frame', -1); break;
      case ']': done = command('step_delay', 1); break;
      case '[': done = command('step_delay', -1); break;
      case '+': case '=': done = command('step_speed', 1); if (done) bar.say(`Speed ${kSpeeds[facts.speed]}`); break;
      case '-': case '_': done = command('step_speed', -1); if (done) bar.say(`Speed ${kSpeeds[facts.speed]}`); break;
      case 'l': case 'L': copyLink(); break;
      case '?': toggleHelp(); break;
      case 'Escape': if (help.hidden) return; toggleHelp(false); break;
      default: return;
    }
    if (done) event.preventDefault();
  });

  // A new fragment typed or followed while the page is open: a seek there.
  window.addEventListener('hashchange', () => {
    if (!active) return;
    moment = readMoment(module, location.hash);
    update();
  });

  // The clamps and the notes of a moment, in the bar, once the run knows its end.
  function land(moment) {
    const notes = [...moment.notes];
    const end = readMap()?.end;
    const clamp = (ticks, key) => {
      if (ticks === null) return null;
      if (ticks < 0) {
        notes.push(`#${key} before the start: the run's start is shown`);
        return 0;
      }
      if (end !== undefined && ticks > end) {
        notes.push(`#${key}=${formatTicks(ticks)} is past the run's end at ${formatTicks(end)}: the closing screen is shown`);
        return end;
      }
      return ticks;
    };
    const start = clamp(moment.start, moment.from !== null && moment.start === moment.from ? 'from' : 't');
    if (moment.to !== null) loop = { from: clamp(moment.from, 'from'), to: clamp(moment.to, 'to'), again: moment.loop };
    if (start !== null) {
      module._web_seek(start);
      if (moment.play) module._web_resume();
      else module._web_pause();
    }
    noted = notes.length > 0;
    if (noted) bar.say(`${notes.join('. ')}.`);
    update();
  }

  return {
    // Called by the player as a real-time run begins (the transport is there from now on) and
    // ends; with the address's moment for the first run, or the picture of a new set to show.
    started(given) {
      active = true;
      map = null;
      loop = null;
      wasEnded = false;
      picture = null;
      moment = null;
      presented = false;
      if (given?.picture !== undefined) picture = given;
      else if (given) moment = given;
      update();
    },
    // Called by the screen as it puts a picture on the canvas.
    presented() {
      presented = active;
    },
    ended() {
      active = false;
      picture = null;
      moment = null;
      where.hidden = true;
      shownText = '';
      bar.setHeld(false);
    },
    facts: () => (active ? readFacts() : null),
    map: () => (active ? readMap() : null),
    active: () => active,
    seek: (ticks) => command('seek', ticks),
    toggleHelp,
  };
}
