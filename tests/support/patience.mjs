// Every limit a test waits under comes through here, so a slow or busy machine can stretch them all
// at once with CORVANTA_TEST_PATIENCE (a factor). A limit only bounds a wait for an event; it never
// decides what the test sees, so a longer one costs time on a failure and nothing else.
const asked = Number(process.env.CORVANTA_TEST_PATIENCE);
export const factor = Number.isFinite(asked) && asked > 0 ? asked : 1;

// Whole milliseconds: timers, AbortSignal.timeout and child-process options take integers.
export function patience(ms) {
  return Math.round(ms * factor);
}

// Whole seconds, for limits handed to a program that counts in seconds.
export function patienceSeconds(s) {
  return Math.ceil(s * factor);
}

// The same helper as page source, for scripts run inside the dashboard's page, which cannot read
// this process's environment.
export const pagePatience = `const patience = (ms) => Math.round(ms * ${factor});`;
