// The page around the intro's module: loading, the canvas, the controls, the user's own files.
import { createBar } from './bar.js';
import { createDataSets, kDataFiles } from './data_sets.js';
import { kRealTime, readOptions } from './options.js';
import { createPlayer } from './player.js';
import { createRemix } from './remix.js';
import { createScreen } from './screen.js';
import { createTestHooks } from './test_hooks.js';
import { createInspect } from './inspect.js';
import { createStills } from './stills.js';
import { createStudy, readMoment } from './study.js';
import { createTimeline } from './timeline.js';

const options = readOptions(location.search);
const $ = (id) => document.getElementById(id);
const bar = createBar({ bar: $('bar'), status: $('status') });
const test = options.testing ? createTestHooks() : null;
let player = null;
let dataSets = null;
let remix = null;
let inspect = null;
let study = null;

const larger = $('larger');
const screen = createScreen({
  screen: $('screen'),
  consoleCanvas: $('console'),
  reading: $('reading'),
  // The bar hides only where it stands over the picture.
  onLayout: (picture) => {
    const top = $('bar').getBoundingClientRect().top;
    bar.setCoversPicture(top < picture.top + picture.height);
    offerLargerText();
  },
  onModeChange: offerLargerText,
  onPresent: () => {
    inspect?.drawn();
    study?.presented();
  },
});

// On the closing screen of a page too narrow for its 80 columns, larger text is offered.
function offerLargerText() {
  const offer = screen.mode() === 0x03 && screen.textIsSmall();
  larger.hidden = !offer;
  if (!offer && screen.largerText()) setLargerText(false);
}

function setLargerText(on) {
  screen.setLargerText(on);
  larger.setAttribute('aria-pressed', String(on));
  larger.textContent = on ? 'The whole screen' : 'Larger text';
}

async function useFiles(files) {
  if (!dataSets) {
    bar.say('The page is still loading: give the files again in a moment.');
    return;
  }
  // Pictures go to "Make your own", from its title slot (which says what is no picture); data
  // files make a set as they are.
  const isDataFile = (file) => kDataFiles.includes(file.name.toLowerCase());
  if (remix && files.some((file) => remix.isPicture(file)) && !files.some(isDataFile)) {
    await remix.usePictures(files);
    return;
  }
  const result = await dataSets.pick(files);
  if (result.applied) player.playAgain();
  else if (result.message) bar.say(result.message);
}

// Inside an iframe that was not allowed fullscreen, there is none to offer.
function toggleFullscreen() {
  if (!document.fullscreenEnabled) return;
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

function wireControls() {
  window.addEventListener('resize', screen.layout);
  document.addEventListener('fullscreenchange', screen.layout);
  $('again').addEventListener('click', () => player?.playAgain());
  $('fullscreen').hidden = !document.fullscreenEnabled;
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('screen').addEventListener('dblclick', toggleFullscreen);
  // The file input stays out of sight and out of the tab order; its button opens it.
  $('pick').addEventListener('click', () => $('files').click());
  $('files').addEventListener('change', (event) => {
    useFiles([...event.target.files]);
    event.target.value = '';
  });
  larger.addEventListener('click', () => setLargerText(!screen.largerText()));
  window.addEventListener('keydown', (event) => {
    bar.wake();
    const breakKey = event.ctrlKey && (event.key === 'c' || event.key === 'C' || event.key === 'Pause' || event.key === 'Cancel');
    if (breakKey) {
      // The break key, as Ctrl-C and Ctrl-Break were: the run plays on, and stops at its next
      // console write with "^C".
      event.preventDefault();
      player?.breakKey();
    } else if ((event.key === 'f' || event.key === 'F') && !event.ctrlKey && !event.altKey && !event.metaKey) {
      toggleFullscreen();
    }
  });
  const drop = $('drop');
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.hidden = false;
  });
  window.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) drop.hidden = true;
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.hidden = true;
    useFiles([...event.dataTransfer.files]);
  });
  for (const type of ['mousemove', 'pointerdown', 'touchstart']) window.addEventListener(type, bar.wake, { passive: true });
  bar.wake();
}

async function fetchBytes(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

async function start() {
  wireControls();
  screen.layout();
  let module;
  let font;
  let defaults;
  try {
    const fontBytes = fetchBytes('font.bin');
    const files = kDataFiles.map((name) => fetchBytes(`data/${name}`).catch(() => null));
    module = await createIntroModule({
      pageFrameReady: () => screen.requestFrame(),
      pageStdout: (text) => {
        if (player && !player.listening()) return;
        screen.showStdout(text);
        test?.stdout(text);
      },
    });
    font = await fontBytes;
    const pointer = module._malloc(font.length);
    module.HEAPU8.set(font, pointer);
    module._web_set_font(pointer);
    module._free(pointer);
    // A default file the site lacks is missing in the folder too, as on disk.
    defaults = new Map();
    (await Promise.all(files)).forEach((bytes, i) => bytes && defaults.set(kDataFiles[i], bytes));
    dataSets = createDataSets(module, defaults);
    screen.attach(module, font);
  } catch (error) {
    bar.say(`The page could not load: ${error.message}`);
    return;
  }
  study = wireStudy(module, font, defaults);
  player = createPlayer({ module, options, screen, bar, dataSets, again: $('again'), test, study });
  remix = createRemix({ module, defaults, panel: $('remix'), toggle: $('make'), bar, dataSets, player, test });
  test?.attach({ module, screen, useFiles, study, currentDir: () => dataSets.current().dir });
  if (options.problems.length) {
    // Nothing is played on a guess: the address asked for something else.
    bar.say(`${options.problems.join('. ')}.`);
    bar.setEnded(true);
    $('again').hidden = false;
    $('again').textContent = 'Play';
    test?.refused(options.problems);
    return;
  }
  player.play(options.timing === kRealTime ? readMoment(module, location.hash) : null);
}

// The study of the run (study.js, timeline.js, inspect.js), for real-time runs; a still or a run
// on the virtual clock has no transport to drive.
function wireStudy(module, font, defaults) {
  inspect = createInspect({ module, panel: $('panel'), button: $('inspect'), screenCanvas: $('screen'), stage: $('stage') });
  $('inspect').hidden = false;
  if (options.timing !== kRealTime) return null;
  let timeline = null;
  const study = createStudy({
    module, bar, where: $('where'), pauseButton: $('pause'), linkButton: $('link'), helpButton: $('keys'),
    help: $('keys-help'), onMoved: (facts, map) => timeline?.moved(facts, map),
  });
  timeline = createTimeline({ timeline: $('timeline'), study, makeStills: () => createStills({ font, defaults, currentSet: () => dataSets.current() }) });
  for (const id of ['pause', 'link', 'keys']) $(id).hidden = false;
  return study;
}

start();
