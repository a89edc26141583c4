// The account button, chips and menu (placeholder interface; built on its own branch).
const notBuilt = () => { throw new Error('the account menu is not built yet'); };
// anchor: the element the menu opens at; options: {tile, project, failure}.
export const showAccountMenu = (anchor, options) => notBuilt(anchor, options);
// Whether the top bar's account button shows (a tool has a named account).
export const accountButtonShown = () => false;
export const paintAccountButton = () => {};
export const paintAccountChip = () => {};
