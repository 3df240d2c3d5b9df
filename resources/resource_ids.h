/* Resource identifiers shared by the .rc files and the code that reads them back. */
#pragma once

/* The status window's icon: a PNG carried as RCDATA. */
#define TOVENIK_WINDOW_ICON_PNG 101
