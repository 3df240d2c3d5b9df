/* Resource identifiers shared by the .rc files and the code that reads them back. */
#pragma once

/* The status window's icon: a PNG carried as RCDATA. */
#define TOVENIK_WINDOW_ICON_PNG 101

/* The status window's two fonts, TrueType files carried as RCDATA. */
#define TOVENIK_FONT_SANS_TTF 102
#define TOVENIK_FONT_MONO_TTF 103
