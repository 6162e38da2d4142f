// A viewer link with no grid behind it: a list built over it has a view, so that the
// commands that act only with a view run, and nothing the view is asked changes.
#pragma once

#include "ui/frame/BrowserLinks.h"

class QWidget;

class CPlainViewerLink : public IIconViewerLink {
public:
    QWidget* GetViewerWidget() override { return nullptr; }
    IThumbnailListLink* GetThumbnailList() override { return nullptr; }
    bool IsAnyIconVisible() const override { return false; }
    int GetLayoutRows() override { return 0; }
    int GetLayoutColumns() override { return 0; }
    void SelectAllThumbnails() override {}
    void DeleteSelectedImages() override {}
    bool IsBusy() override { return false; }
};
