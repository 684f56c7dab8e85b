// A fake books answer that the test releases when it chooses, so that a page
// can be looked at while its call is still on its way.
//
//   const held = heldAnswer();
//   ctx.answer({ 'server.health': held.answer });
//   ... trigger the call ...
//   await held.arrived;                 // the call has reached the books server
//   held.release({ result: {...} });    // the page gets its answer now
export function heldAnswer() {
  let release;
  let markArrived;
  const released = new Promise((resolve) => { release = resolve; });
  const arrived = new Promise((resolve) => { markArrived = resolve; });
  return {
    arrived,
    release,
    answer: () => {
      markArrived();
      return released;
    },
  };
}
