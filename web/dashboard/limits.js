// The dashboard's sizes and limits, each defined once: the grid's tracks and columns, tile
// heights, and how much of the saved state is kept.

// Widths are counted in 24 tracks, so that 1, 2, 3 and 4 columns all divide them.
export const TRACKS = 24;
export const COLUMNS_MIN = 1;
export const COLUMNS_MAX = 4;
export const COLUMNS_DEFAULT = 2;
// The workspace's tile height, as the slider in the top bar sets it.
export const TILE_HEIGHT_MIN = 180;
export const TILE_HEIGHT_MAX = 760;
export const TILE_HEIGHT_DEFAULT = 340;
// A tile's own height may be dragged below the workspace's minimum.
export const OWN_HEIGHT_MIN = 150;
// More saved tiles than anyone opens by hand: each is a shell, so a file holding thousands
// would start thousands of processes and freeze the page.
export const SAVED_TILES_MAX = 64;
// Texts sent from the broadcast bar that are kept for its history.
export const HISTORY_MAX = 60;
