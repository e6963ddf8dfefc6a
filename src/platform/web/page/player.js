// Plays the run in the module, one at a time: from power-on on the chosen clock, again when
// asked (a run in progress is stopped at its next wait), and says how it ended.
import { kRealTime, kStill } from './options.js';

const kStoppedByPage = -1;

export function explain(code) {
  if (code === 0) return 'the whole run played';
  if (code === 255) return 'ended by the break key';
  const causes = {
    2: 'file not found',
    3: 'path not found',
    4: 'too many open files',
    5: 'access denied',
    100: 'a file too short',
    152: 'device error: drive not ready',
    154: 'device error: data error',
    162: 'device error: general failure',
  };
  return `runtime error ${code}` + (causes[code] ? `: ${causes[code]}` : '');
}

export function createPlayer({ module, options, screen, bar, dataSets, again, test, study }) {
  let running = false;
  let playWanted = false;
  let wantedMoment = null; // where the run played next starts, when one is wanted
  const { timing, speed, stillMs } = options;

  // moment: where the run starts (study.js): the address's moment for the first run, a picture
  // of "Make your own" ({ picture, play }) for a run of a new set, or nothing.
  async function play(moment = null) {
    running = true;
    playWanted = false;
    dataSets.release();
    screen.clearStdout();
    document.body.classList.remove('ended');
    bar.setEnded(false);
    again.textContent = timing === kRealTime ? 'Play again' : 'Run again';
    again.hidden = timing !== kRealTime;
    const { dir, note } = dataSets.current();
    bar.say(`${timing === kStill ? 'A still' : timing === kRealTime ? 'Playing' : 'A run on the virtual clock'}${note}`);
    if (test) test.started();
    const run = module.ccall('web_play', 'number', ['number', 'number', 'number', 'string'],
      [timing, speed, stillMs || 0, dir], { async: true });
    // The run is in its first wait by now, its transport there to drive.
    if (timing === kRealTime) study?.started(moment);
    const code = await run;
    if (timing === kRealTime) study?.ended();
    running = false;
    if (code === kStoppedByPage || playWanted) {
      const next = wantedMoment;
      wantedMoment = null;
      play(next);
      return;
    }
    document.body.classList.add('ended');
    again.hidden = timing === kStill;
    const failed = dataSets.failures();
    bar.say((timing === kStill ? `The screen at ${stillMs / 1000} s${note}.`
      : `The run has ended with exit code ${code} (${explain(code)})${note}.`) + failed);
    bar.setEnded(true);
    test?.ended(code);
    screen.requestFrame();
  }

  return {
    play,
    // From the start (or at a moment), with the same random numbers: a run in progress is
    // stopped at its wait.
    playAgain(moment = null) {
      if (running) {
        playWanted = true;
        wantedMoment = moment;
        module._web_stop();
      } else {
        play(moment);
      }
    },
    // A new set whose picture (0 to 2) just changed: its run lands where that picture shows,
    // paused or playing as the viewer had the run. Without the study (a still, the virtual
    // clock), from the start.
    showPicture(picture) {
      const facts = study?.facts();
      this.playAgain(study ? { picture, play: !facts?.paused } : null);
    },
    running: () => running,
    // The break key: Ctrl+C or Ctrl+Break on the page.
    breakKey: () => module._web_break(),
    // Whether what the run writes now is for the user: a run being stopped is not.
    listening: () => !playWanted,
  };
}
