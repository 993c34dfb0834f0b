// Script text shared by the window benches, spliced into what they run in the page.

// `longestTask()` starts a timer loop and returns { stop() }, which ends it and answers the longest
// gap between its turns: the longest task the page ran meanwhile.
export const LONGEST_TASK = `
  const longestTask = () => {
    let last = performance.now(), longest = 0, ticking = true;
    const tick = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (ticking) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    return {
      stop() {
        ticking = false;
        return Math.max(longest, performance.now() - last);
      },
    };
  };`;
