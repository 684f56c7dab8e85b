// An operator's action on the books server, once it has been asked for: busy
// while it runs, so a press meanwhile sends nothing, and its outcome, coloured
// by the result, shown where it was asked and brought into view.

/* exported stoppedWaiting, runAction */

// What an operator who stopped waiting for `whatHtml` is told: not that it failed.
function stoppedWaiting(whatHtml) {
  return outcomeAlert('warning', `Stopped waiting for ${whatHtml}; the books server may still carry it out.`);
}

// Runs `call` with `button` busy; the outcome goes where `place()` says once
// the answer is in (the view that asked may have been redrawn meanwhile).
// `texts`, markup with every text from the books server isolated: busy, what
// the button says meanwhile; doneHtml, the lead of a success (or a function
// of the result giving it); subjectHtml, what ended otherwise or failed;
// whatHtml, what was stopped waiting for, and stoppedPlace(), where that
// is said when not in place(); own(result), an outcome of its own for a
// result, or null for the result's. Resolves to { result } when it
// succeeded, else to null (undefined when it was running already).
async function runAction(button, place, call, texts) {
  return whileBusy(button, busyLabel(texts.busy), async () => {
    place().innerHTML = '';
    try {
      const result = await call();
      const doneHtml = typeof texts.doneHtml === 'function' ? texts.doneHtml(result) : texts.doneHtml;
      showOutcome(place(), texts.own?.(result) ?? resultOutcome({ doneHtml, subjectHtml: texts.subjectHtml }, result));
      return { result };
    } catch (e) {
      if (e.cancelled) showOutcome((texts.stoppedPlace ?? place)(), stoppedWaiting(texts.whatHtml));
      else showOutcome(place(), outcomeAlert('danger', `${texts.subjectHtml} failed: ${isolate(e.message)}`));
      return null;
    }
  });
}
