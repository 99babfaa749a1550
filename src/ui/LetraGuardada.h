// The type both windows are stored with: "MS Sans Serif", 11 pixels high.
#pragma once

class QWidget;

// A stored form holds point sizes only, so the pixel height is set here, in
// whatever sans-serif font stands in where that family is missing. Labels
// then size themselves to their captions: a stand-in that runs wider than
// the stored widths would cut them off.
void aplicarLetraGuardada(QWidget &ventana);
