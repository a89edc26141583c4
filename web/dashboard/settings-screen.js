// The Settings screen (placeholder interface; the screen is built on its own branch).
const notBuilt = () => { throw new Error('the Settings screen is not built yet'); };
export const openSettings = notBuilt;
export const closeSettings = notBuilt;
export const toggleSettings = notBuilt;
export const isSettingsOpen = () => false;
