// An operator's action on the books server, once it has been asked for: busy
// while it runs, so a press meanwhile sends nothing, and its outcome shown
// where it was asked and brought into view.

/* exported showOutcome, runAction */

function showOutcome(area, html) {
  area.innerHTML = html;
  area.scrollIntoView({ block: 'nearest', behavior: 'instant' });
}

// Runs `call` with `button` busy; the outcome goes where `place()` says once
// the answer is in (the view that asked may have been redrawn meanwhile).
// `texts`: busy, what the button says meanwhile; done(result) -> { lead,
// body?, kind? } of the outcome (kind the alert's colour, 'success' unless
// said); failed, the lead of a failure; waited, what was stopped waiting for.
// Resolves to { result } when it succeeded, else to null (undefined when it
// was running already).
async function runAction(button, place, call, texts) {
  return whileBusy(button, busyLabel(texts.busy), async () => {
    place().innerHTML = '';
    try {
      const result = await call();
      const { lead, body = '', kind = 'success' } = texts.done(result);
      showOutcome(place(), outcomeAlert(kind, lead, body));
      return { result };
    } catch (e) {
      showOutcome(place(), e.cancelled
        ? outcomeAlert('secondary', `Stopped waiting for ${texts.waited}; the books server may still carry it out.`)
        : outcomeAlert('danger', `${texts.failed}: ${e.message}`));
      return null;
    }
  });
}
