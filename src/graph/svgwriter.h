// The picture as one self-contained SVG document: a title, the stacked
// bands over a time axis in the log's local time and a percentage axis,
// and a legend with each band's name, total and peak.
#ifndef BUSYSCAN_GRAPH_SVGWRITER_H
#define BUSYSCAN_GRAPH_SVGWRITER_H

#include <cstdio>

#include "graph/bands.h"
#include "graph/graph.h"

// The plot area, in pixels of the picture.
#define CXPICTURE 1200
#define XPLOT 80
#define CXPLOT 1080
#define YPLOT 70
#define CYPLOT 360
#define CYLEGENDROW 20
#define CPALETTE 9

extern const char* const apszPalette[CPALETTE];
extern const char* const pszOtherColour;

// The band colour of band iBand, counted from the busiest.
const char* BandColour(ULONG iBand);

// The top of the percentage axis: a multiple of the step of its grid
// lines, which is 5, 10, 20, 25 or 50 times a power of ten.
double AxisTop(double dMax, double* pdStep);

void WriteSvg(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands);

#endif
