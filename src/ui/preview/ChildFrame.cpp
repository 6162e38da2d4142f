#include "ui/preview/ChildFrame.h"

#include <QVBoxLayout>

#include "ui/frame/Doc.h"

CChildFrame::CChildFrame(QWidget* parent) : QWidget(parent), m_pDocument(std::make_unique<CDoc>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

CChildFrame::~CChildFrame() = default;

bool CChildFrame::PreCreateWindow(unsigned& style) {
    style = kChildFrameStyle;
    return true;
}

bool CChildFrame::Create(QWidget* parent, unsigned style) {
    if (!PreCreateWindow(style))
        return false;
    m_style = style;
    if (parent && parentWidget() != parent)
        setParent(parent);
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    setVisible((m_style & kWsVisible) != 0);
    return true;
}

void CChildFrame::OnCreateClient(QWidget* view) {
    if (!view)
        return;
    m_pView = view;
    view->setParent(this);
    layout()->addWidget(view);
    view->show();
}
