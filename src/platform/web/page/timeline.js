// The timeline under the picture: the run's length with its three acts marked, where the run
// stands, a click or a drag to seek (the picture follows the drag), and on hover a thumbnail of
// the screen at that moment. The thumbnails are stills played by a second instance of the
// module, so that making one never disturbs the run in progress.

const kThumbWidth = 160;
const kThumbHeight = 120;

function formatSeconds(ticks) {
  const ms = Math.floor(Math.max(0, ticks) / 125875);
  const s = Math.floor(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}.${String(ms % 1000).padStart(3, '0')}`;
}

export function createTimeline({ timeline, study, makeStills }) {
  const track = document.createElement('div');
  track.className = 'track';
  const head = document.createElement('div');
  head.className = 'head';
  const acts = document.createElement('div');
  acts.className = 'acts';
  const thumb = document.createElement('div');
  thumb.className = 'thumb';
  thumb.hidden = true;
  const thumbCanvas = document.createElement('canvas');
  thumbCanvas.width = kThumbWidth;
  thumbCanvas.height = kThumbHeight;
  const thumbTime = document.createElement('span');
  thumb.append(thumbCanvas, thumbTime);
  track.append(acts, head);
  timeline.append(track, thumb);
  timeline.hidden = true;

  let map = null;
  let dragging = false;
  let pendingSeek = null;
  let stills = null; // the second module, once made
  let stillsFailed = false;
  let hoverAt = null;
  let stillBusy = false;
  let thumbShownAt = null;

  function ticksAt(clientX) {
    const r = track.getBoundingClientRect();
    const x = Math.min(Math.max(clientX - r.left, 0), r.width);
    return Math.round((x / Math.max(1, r.width)) * map.end);
  }

  function drawActs() {
    acts.replaceChildren(...map.acts.map((act, i) => {
      const next = i + 1 < map.acts.length ? map.acts[i + 1].start : map.end;
      const mark = document.createElement('div');
      mark.className = `act act-${i % 3}`;
      mark.style.left = `${(act.start / map.end) * 100}%`;
      mark.style.width = `${((next - act.start) / map.end) * 100}%`;
      mark.textContent = act.name;
      mark.title = `${act.name}, from ${formatSeconds(act.start)}`;
      return mark;
    }));
    timeline.setAttribute('aria-valuemax', String(Math.round(map.end / 125875) / 1000));
  }

  // Seeks while dragging go at most one a display frame: each is a replay, and the picture
  // shows the last one.
  function seekSoon(ticks) {
    if (pendingSeek === null) {
      requestAnimationFrame(() => {
        study.seek(pendingSeek);
        pendingSeek = null;
      });
    }
    pendingSeek = ticks;
  }

  async function showThumb() {
    if (stillBusy || hoverAt === null || stillsFailed) return;
    if (hoverAt === thumbShownAt) return;
    stillBusy = true;
    try {
      stills ??= await makeStills();
      const at = hoverAt;
      const frame = await stills.frame(at, kThumbWidth, kThumbHeight);
      if (frame) {
        thumbCanvas.getContext('2d').putImageData(frame, 0, 0);
        thumbShownAt = at;
        thumb.dataset.ticks = String(at);
      }
    } catch {
      // The thumbnails are a help, not the timeline: without them, the time alone is shown.
      stillsFailed = true;
      thumbCanvas.hidden = true;
    } finally {
      stillBusy = false;
    }
    if (hoverAt !== thumbShownAt) showThumb();
  }

  function hover(clientX) {
    if (!map) return;
    const at = ticksAt(clientX);
    hoverAt = at;
    const r = track.getBoundingClientRect();
    thumb.hidden = false;
    thumbTime.textContent = formatSeconds(at);
    const left = Math.min(Math.max(clientX - r.left - kThumbWidth / 2, 0), Math.max(0, r.width - kThumbWidth));
    thumb.style.left = `${left}px`;
    showThumb();
  }

  timeline.addEventListener('pointerdown', (event) => {
    if (!map || event.button !== 0) return;
    dragging = true;
    timeline.setPointerCapture(event.pointerId);
    seekSoon(ticksAt(event.clientX));
    event.preventDefault();
  });
  timeline.addEventListener('pointermove', (event) => {
    if (!map) return;
    if (dragging) seekSoon(ticksAt(event.clientX));
    hover(event.clientX);
  });
  const stop = (event) => {
    if (!dragging) return;
    dragging = false;
    timeline.releasePointerCapture?.(event.pointerId);
  };
  timeline.addEventListener('pointerup', stop);
  timeline.addEventListener('pointercancel', stop);
  timeline.addEventListener('pointerleave', () => {
    if (dragging) return;
    hoverAt = null;
    thumb.hidden = true;
  });

  return {
    // Called by the study at each display frame with where the run stands.
    moved(facts, runMap) {
      if (runMap && runMap !== map) {
        map = runMap;
        drawActs();
        timeline.hidden = false;
      }
      if (!map) return;
      head.style.left = `${(Math.min(facts.time, map.end) / map.end) * 100}%`;
      timeline.setAttribute('aria-valuenow', String(Math.floor(facts.time / 125875) / 1000));
      timeline.setAttribute('aria-valuetext', facts.text || formatSeconds(facts.time));
    },
    hide() {
      timeline.hidden = true;
      map = null;
    },
  };
}
