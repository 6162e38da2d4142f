// The preview's pick tools as the colour correction window and the gradation curve view make
// them: each tool keeps an adapter that reaches its window through a guarded pointer, so a
// window that goes first leaves the tool harmless.
#pragma once

class CColorCorrectionWindow;
class CGradationView;
class CModeButton;
class CPreview;
class CToolHandler;
class QCursor;

// The dominant colour picker: the picked colour goes to the window.
CToolHandler* MakePreviewColorPickTool(const QCursor& cursor, CPreview* view, CModeButton* button,
                                       CColorCorrectionWindow* window);
// The point picker: the curve input of a colour is the view's level for it, a click sets a
// point at that level, the marker is the pick level.
CToolHandler* MakePreviewGradationPickTool(const QCursor& cursor, CPreview* view, CModeButton* button,
                                           CGradationView* curve);
