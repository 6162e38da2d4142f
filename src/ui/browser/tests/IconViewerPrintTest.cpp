// Contact sheets: the print scale, the page layout (cells and the gaps between them inside
// the page), the icons each page takes for both print ranges, and a real print to PDF read
// back by pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>

#include <unistd.h>

#include <QPainter>
#if VANTREL_BROWSER_PRINTING
#include <QPrinter>
#endif

#include "BrowserTestSupport.h"

namespace {
// Every page of a run: the list indexes each page printed.
std::vector<std::vector<int>> PrintPages(CIconViewer& viewer, const CPrintMetrics& metrics) {
    CPrintInfo info;
    viewer.OnBeginPrinting(metrics, info);
    std::vector<std::vector<int>> pages;
    for (int page = 1; page <= info.nMaxPage; ++page) {
        info.nCurPage = page;
        viewer.OnPrint(nullptr, metrics, info);
        pages.push_back(viewer.GetLastPrintedPage());
    }
    viewer.OnEndPrinting();
    return pages;
}

std::string RunTool(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The words of a PDF's first page with their boxes in points, as pdftotext -bbox reads them.
struct CPdfWord {
    std::string text;
    double xMin, yMin, xMax, yMax;
};
struct CPdfPage {
    double width = 0.0, height = 0.0;
    std::vector<CPdfWord> words;
};

CPdfPage ReadFirstPage(const std::filesystem::path& file) {
    const std::string boxes = RunTool("pdftotext -f 1 -l 1 -bbox '" + file.string() + "' -");
    auto number = [&](std::size_t from, const char* key) {
        const std::size_t at = boxes.find(key, from);
        return at == std::string::npos ? -1.0 : std::atof(boxes.c_str() + at + std::strlen(key));
    };
    CPdfPage page;
    const std::size_t pageTag = boxes.find("<page");
    page.width = number(pageTag, "width=\"");
    page.height = number(pageTag, "height=\"");
    for (std::size_t at = boxes.find("<word"); at != std::string::npos; at = boxes.find("<word", at + 1)) {
        const std::size_t open = boxes.find('>', at);
        const std::size_t close = boxes.find("</word>", open);
        page.words.push_back({boxes.substr(open + 1, close - open - 1), number(at, "xMin=\""),
                              number(at, "yMin=\""), number(at, "xMax=\""), number(at, "yMax=\"")});
    }
    return page;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> v(static_cast<std::size_t>(to - from));
    std::iota(v.begin(), v.end(), from);
    return v;
}
} // namespace

TEST(IconViewerPrint, ScaleFollowsThePrintersResolution) {
    CViewerRig rig(500, 600, 1);
    const CPrintMetrics at600{600, 4800, 6600};
    const CPrintMetrics at300{300, 2400, 3300};
    EXPECT_EQ(rig.viewer->GetPrintScale(&at600), 10.0);
    EXPECT_EQ(rig.viewer->GetPrintScale(&at300), 5.0);
    EXPECT_EQ(rig.viewer->GetPrintScale(nullptr), 10.0);
}

TEST(IconViewerPrint, PageFitCountsTheGapsAndKeepsEveryCellOnThePage) {
    CViewerRig rig(500, 600, 60);
    rig.viewer->SetPrintRange(-2);
    struct Case {
        CPrintMetrics metrics;
        int columns, rows;
    };
    for (const Case& c : {Case{{600, 4800, 6600}, 5, 5}, Case{{600, 4000, 6000}, 4, 5},
                          Case{{300, 2400, 3300}, 5, 5}, Case{{600, 500, 6000}, 1, 5}}) {
        CPrintInfo info;
        rig.viewer->OnBeginPrinting(c.metrics, info);
        EXPECT_EQ(rig.viewer->GetPageColumns(), c.columns) << c.metrics.horzRes;
        EXPECT_EQ(rig.viewer->GetPageRows(), c.rows) << c.metrics.vertRes;
        const double s = rig.viewer->GetPrintScale(&c.metrics);
        const CRect last = rig.viewer->GetPageCellRect(c.columns * c.rows - 1);
        EXPECT_LE(static_cast<int>(last.bottom * s), c.metrics.vertRes);
        if (c.columns > 1) {
            EXPECT_LE(static_cast<int>(last.right * s), c.metrics.horzRes);
        }
    }
    rig.viewer->OnEndPrinting();
    EXPECT_EQ(rig.viewer->GetPageColumns(), 5);
    EXPECT_EQ(rig.viewer->GetPageRows(), 6);
    // Slots past the page wrap; a negative slot has no cell.
    EXPECT_EQ(rig.viewer->GetPageCellRect(31), rig.viewer->GetPageCellRect(1));
    EXPECT_EQ(rig.viewer->GetPageCellRect(-1), CRect(-1, -1, -1, -1));
    EXPECT_EQ(rig.viewer->GetPageCellRect(6), CRect(97, 119, 182, 226));
}

TEST(IconViewerPrint, PagesTakeEachIconOnceForBothRanges) {
    const CPrintMetrics page4x5{600, 4000, 6000};
    CViewerRig all(500, 600, 30);
    all.viewer->SetPrintRange(-2);
    EXPECT_EQ(PrintPages(*all.viewer, page4x5), (std::vector<std::vector<int>>{Range(0, 20), Range(20, 30)}));

    CViewerRig selected(500, 600, 60);
    std::vector<int> chosen;
    for (int i = 1; i < 60 && chosen.size() < 25; i += 2)
        chosen.push_back(i);
    for (int i : chosen)
        selected.list.entries[static_cast<std::size_t>(i)].selected = true;
    selected.viewer->SetPrintRange(-1);
    const auto pages = PrintPages(*selected.viewer, page4x5);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], std::vector<int>(chosen.begin(), chosen.begin() + 20));
    EXPECT_EQ(pages[1], std::vector<int>(chosen.begin() + 20, chosen.end()));

    CViewerRig none(500, 600, 10);
    none.viewer->SetPrintRange(-1);
    EXPECT_EQ(PrintPages(*none.viewer, page4x5), (std::vector<std::vector<int>>{{}}));
}

TEST(IconViewerPrint, HalfTheResolutionDrawsHalfTheSize) {
    CViewerRig rig(500, 600, 2);
    rig.viewer->SetPrintRange(-2);
    auto inkBox = [&](int dpi) {
        const CPrintMetrics metrics{dpi, 4800 * dpi / 600, 6600 * dpi / 600};
        QImage page(metrics.horzRes, metrics.vertRes, QImage::Format_RGB32);
        page.fill(Qt::white);
        page.setDotsPerMeterX(static_cast<int>(dpi / 0.0254));
        page.setDotsPerMeterY(static_cast<int>(dpi / 0.0254));
        CPrintInfo info;
        rig.viewer->OnBeginPrinting(metrics, info);
        QPainter painter(&page);
        rig.viewer->PrintCell(0, 0, painter, rig.viewer->GetPrintScale(&metrics));
        painter.end();
        QRect box;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixel(x, y) != qRgb(255, 255, 255))
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect full = inkBox(600);
    const QRect half = inkBox(300);
    ASSERT_FALSE(full.isEmpty());
    EXPECT_NEAR(half.width() * 2, full.width(), 4);
    EXPECT_NEAR(half.height() * 2, full.height(), 4);
    EXPECT_NEAR(full.left(), 60, 2);
}

// The header's line ends above the first row's frames in whatever face stands in for the
// sheet's on this system: the cells start a gap below the page's top, or lower by what the
// face's line reaches past that gap; the rows still fit the page.
TEST(IconViewerPrint, TheFirstRowsFramesStartBelowTheHeadersLine) {
    CViewerRig rig(500, 600, 12);
    rig.viewer->SetPrintRange(-2);
    const CPrintMetrics metrics{600, 4800, 6600};
    QImage page(metrics.horzRes, metrics.vertRes, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setDotsPerMeterX(static_cast<int>(600 / 0.0254));
    page.setDotsPerMeterY(static_cast<int>(600 / 0.0254));
    CPrintInfo info;
    rig.viewer->OnBeginPrinting(metrics, info);
    QPainter painter(&page);
    rig.viewer->OnPrint(&painter, metrics, info);
    painter.end();
    const double s = rig.viewer->GetPrintScale(&metrics);
    const int header = rig.viewer->GetPrintHeaderHeight(s);
    const int gapTop = static_cast<int>(rig.viewer->GetPageCellRect(0).top * s);
    // The first row whose ink runs across most of the first cell: its frame's top.
    const CRect cell = rig.viewer->GetPageCellRect(0);
    const int from = static_cast<int>(cell.left * s), to = static_cast<int>(cell.right * s);
    int frameTop = -1;
    for (int y = 0; y < page.height() && frameTop < 0; ++y) {
        int inked = 0;
        for (int x = from; x < to; ++x)
            inked += page.pixel(x, y) != qRgb(255, 255, 255);
        if (inked > (to - from) * 3 / 4)
            frameTop = y;
    }
    EXPECT_EQ(frameTop, std::max(gapTop, header)) << "header line " << header << ", gap " << gapTop;
    EXPECT_EQ(rig.viewer->GetPrintCellDrop(), std::max(0, header - gapTop));
    const int rows = rig.viewer->GetPageRows();
    const CRect last = rig.viewer->GetPageCellRect(rig.viewer->GetPageColumns() * rows - 1);
    EXPECT_LE(static_cast<int>(last.bottom * s) + rig.viewer->GetPrintCellDrop(), metrics.vertRes);
    rig.viewer->OnEndPrinting();
    EXPECT_EQ(rig.viewer->GetPrintCellDrop(), 0);
}

#if VANTREL_BROWSER_PRINTING
TEST(IconViewerPrint, ThirtyThumbnailsPrintToATwoPagePdf) {
    CViewerRig rig(500, 600, 30);
    rig.viewer->SetPrintRange(-2);
    int dialogs = 0;
    GetBrowserContext().runPrintDialog = [&](QPrinter&, QWidget* parent) {
        ++dialogs;
        EXPECT_EQ(parent, rig.viewer);
        return true;
    };
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "vantrel-contact-sheet.pdf";
    std::filesystem::remove(file);
    CFileSpec folder;
    folder.SetPath("/pictures/");
    // A folder by name only: no start folder takes its place.
    rig.viewer->SetStartFolderText(std::string());
    rig.viewer->SetFolderSpec(folder);
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file.string()));
        printer.setResolution(600);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        ASSERT_EQ(rig.viewer->PrintSheets(printer, true), CIconViewer::EPrintOutcome::ePrinted);
    }
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(rig.viewer->GetPrintRange(), -1);
    ASSERT_TRUE(std::filesystem::exists(file));
    if (RunTool("command -v pdfinfo").empty() || RunTool("command -v pdftotext").empty()) {
        std::filesystem::remove(file);
        GTEST_SKIP() << "poppler-utils are not installed";
    }
    std::string info = RunTool("pdfinfo '" + file.string() + "'");
    info.erase(std::remove(info.begin(), info.end(), ' '), info.end());
    EXPECT_NE(info.find("\nPages:2\n"), std::string::npos) << info;
    const std::string text = RunTool("pdftotext -layout '" + file.string() + "' -");
    EXPECT_NE(text.find("Thumbnails - /pictures/"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 1"), std::string::npos);
    EXPECT_NE(text.find("Page 2"), std::string::npos);
    // On paper the header font is 4 points times the scale of 10 at the screen's 96 dpi, that
    // is 40 x 96 / 72 / 10 = 5.3 points tall at 600 dpi, and the caption 8 x 96 / 72 x 10 /
    // 6.25 points: the header line fits the page, and no word is printed at a Qt point size
    // on the printer.
    const std::string boxes = RunTool("pdftotext -f 1 -l 1 -bbox '" + file.string() + "' -");
    auto number = [&](std::size_t from, const char* key) {
        const std::size_t at = boxes.find(key, from);
        return at == std::string::npos ? -1.0 : std::atof(boxes.c_str() + at + std::strlen(key));
    };
    const double pageWidth = number(boxes.find("<page"), "width=\"");
    const std::size_t header = boxes.find(">Thumbnails<");
    ASSERT_NE(header, std::string::npos) << boxes;
    const std::size_t headerWord = boxes.rfind("<word", header);
    const double headerHeight = number(headerWord, "yMax=\"") - number(headerWord, "yMin=\"");
    EXPECT_GT(headerHeight, 4.0) << boxes;
    EXPECT_LT(headerHeight, 9.0) << boxes;
    for (std::size_t at = boxes.find("<word"); at != std::string::npos; at = boxes.find("<word", at + 1)) {
        EXPECT_GE(number(at, "xMin=\""), 0.0);
        EXPECT_LE(number(at, "xMax=\""), pageWidth);
        EXPECT_LT(number(at, "yMax=\"") - number(at, "yMin=\""), 20.0) << boxes.substr(at, 120);
    }
    std::filesystem::remove(file);

    // A cancelled dialog prints nothing.
    GetBrowserContext().runPrintDialog = [](QPrinter&, QWidget*) { return false; };
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file.string()));
    rig.viewer->SetPrintRange(-2);
    EXPECT_EQ(rig.viewer->PrintSheets(printer, true), CIconViewer::EPrintOutcome::eCancelled);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(rig.viewer->GetPrintRange(), -1) << "a print that ended goes back to the selection";
    // A file the printer cannot write fails the print, which keeps its range.
    printer.setOutputFileName(QString::fromStdString((file.parent_path() / "vantrel-no-such-folder" / "a.pdf").string()));
    rig.viewer->SetPrintRange(-2);
    EXPECT_EQ(rig.viewer->PrintSheets(printer, false), CIconViewer::EPrintOutcome::eFailed);
    EXPECT_EQ(rig.viewer->GetPrintRange(), -2);
}

// The sheet's texts keep the size they have on paper whatever the printer's resolution: the
// header is a 4-point font and the captions an 8-point font, both scaled by the print scale
// and measured at the screen's 96 dpi, that is 6.4 and 12.8 points on paper. Fonts set in
// points on the printer grow with its resolution (40 and 80 points at 600 dpi): the header
// ran off both page edges and the captions were clipped by their band.
TEST(IconViewerPrint, SheetTextsKeepTheirSizeOnPaperAtEveryResolution) {
    if (RunTool("command -v pdftotext").empty())
        GTEST_SKIP() << "poppler-utils are not installed";
    CViewerRig rig(500, 600, 0);
    for (const char* name : {"Harbour_0001.ruv", "Harbour_0002.ruv", "Lighthouse.ruv"})
        rig.list.entries.push_back(CFakeEntry{name});
    rig.list.folder = "/home/user/Pictures/Scans of the summer holidays/";
    rig.viewer->SetStartFolderText(std::string());
    CFileSpec folder;
    folder.SetPath(rig.list.folder);
    rig.viewer->SetFolderSpec(folder);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vantrel-sheet-" + std::to_string(::getpid()) + ".pdf");
    CPdfPage atLowResolution;
    for (int dpi : {300, 600}) {
        SCOPED_TRACE(dpi);
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(file.string()));
            printer.setResolution(dpi);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
            rig.viewer->SetPrintRange(-2);
            ASSERT_EQ(rig.viewer->PrintSheets(printer, false), CIconViewer::EPrintOutcome::ePrinted);
        }
        const CPdfPage page = ReadFirstPage(file);
        ASSERT_GT(page.width, 500.0);
        // A word's box spans the font's ascent and descent: a little more than its size.
        auto expectSize = [](const CPdfWord& word, double points) {
            const double height = word.yMax - word.yMin;
            EXPECT_GT(height, 1.0 * points) << word.text;
            EXPECT_LT(height, 1.6 * points) << word.text;
        };
        std::string header;
        for (const CPdfWord& word : page.words) {
            EXPECT_GE(word.xMin, 0.0) << word.text;
            EXPECT_LE(word.xMax, page.width) << word.text;
            EXPECT_GE(word.yMin, 0.0) << word.text;
            EXPECT_LE(word.yMax, page.height) << word.text;
            if (word.yMin < 35.0) { // the header line starts at the top margin of 10 mm
                header += (header.empty() ? "" : " ") + word.text;
                expectSize(word, 6.4);
            }
        }
        EXPECT_EQ(header, "Thumbnails - /home/user/Pictures/Scans of the summer holidays/");
        for (const char* caption : {"Harbour_0001", "Harbour_0002", "Lighthouse"}) {
            const auto word = std::find_if(page.words.begin(), page.words.end(),
                                           [&](const CPdfWord& w) { return w.text == caption; });
            ASSERT_NE(word, page.words.end()) << caption;
            expectSize(*word, 12.8);
        }
        // Both resolutions print the same sheet on paper.
        if (dpi == 300)
            atLowResolution = page;
        else
            for (std::size_t i = 0; i < page.words.size() && i < atLowResolution.words.size(); ++i) {
                const CPdfWord& a = atLowResolution.words[i];
                const CPdfWord& b = page.words[i];
                EXPECT_EQ(a.text, b.text);
                EXPECT_NEAR(a.xMin, b.xMin, 3.0) << b.text;
                EXPECT_NEAR(a.yMax - a.yMin, b.yMax - b.yMin, 0.3) << b.text;
            }
    }
    std::filesystem::remove(file);
}
#endif
