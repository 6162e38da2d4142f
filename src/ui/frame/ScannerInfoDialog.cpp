// The scanner information dialog: its fields by four-character code, filled from three mode
// pages and the information log page of the scanner.
#include "ui/frame/ScannerInfoDialog.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/AppState.h"
#include "scanner/LogPage.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "settings/MessageFactory.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"

namespace {

constexpr std::uint32_t C(const char (&code)[5]) { return MakeControlCode(code[0], code[1], code[2], code[3]); }

// Where a field's value comes from.
enum class ESource { eExtByte, eExtWord, eCCDSigned, eCCDIntegration, eStatusIsOne, eStatusNonZero, eLog };

struct SField {
    std::uint32_t code;
    int id;
    ESource source;
    std::size_t offset;
    const char* label;
};

const SField kFields[] = {
    {C("mbid"), 1521, ESource::eExtByte, 13, "Main board"},
    {C("mfhw"), 1522, ESource::eExtByte, 17, "Main hardware"},
    {C("mfsw"), 1523, ESource::eExtByte, 15, "Main firmware"},
    {C("mtmp"), 1524, ESource::eExtByte, 21, "Main temperature"},
    {C("rsiz"), 1525, ESource::eExtWord, 11, "Memory"},
    {C("scid"), 1526, ESource::eExtByte, 22, "Scanner id"},
    {C("cbid"), 1516, ESource::eExtByte, 14, "CCD board"},
    {C("csid"), 1517, ESource::eExtByte, 18, "CCD sensor"},
    {C("cfsw"), 1518, ESource::eExtByte, 16, "CCD firmware"},
    {C("ctmp"), 1519, ESource::eExtByte, 20, "CCD temperature"},
    {C("lgap"), 1520, ESource::eExtByte, 19, "Line gap"},
    {C("roff"), 1507, ESource::eCCDSigned, 19, "Red offset"},
    {C("goff"), 1508, ESource::eCCDSigned, 21, "Green offset"},
    {C("boff"), 1509, ESource::eCCDSigned, 23, "Blue offset"},
    {C("rshu"), 1510, ESource::eCCDSigned, 13, "Red shutter"},
    {C("gshu"), 1511, ESource::eCCDSigned, 15, "Green shutter"},
    {C("bshu"), 1512, ESource::eCCDSigned, 17, "Blue shutter"},
    {C("gain"), 1513, ESource::eCCDSigned, 25, "Gain"},
    {C("itim"), 1514, ESource::eCCDIntegration, 27, "Integration time"},
    {C("bpix"), 1515, ESource::eCCDSigned, 11, "Bad pixels"},
    {C("ltab"), 1527, ESource::eStatusIsOne, 11, "Light table"},
    {C("slip"), 1528, ESource::eStatusIsOne, 12, "Slide position"},
    {C("feed"), 1529, ESource::eStatusNonZero, 13, "Feeder"},
    {C("ttim"), 1532, ESource::eLog, 4, "Total time"},
    {C("rtim"), 1534, ESource::eLog, 8, "Run time"},
    {C("tsca"), 1530, ESource::eLog, 12, "Total scans"},
    {C("rsca"), 1531, ESource::eLog, 16, "Scans"},
    {C("pups"), 1533, ESource::eLog, 20, "Power ups"},
    {C("ptim"), 1536, ESource::eLog, 24, "Power time"},
};

constexpr std::int16_t kFeederSection = 16;
constexpr std::size_t kIdentificationOffset = 22;
constexpr std::uint32_t kResetFeatureBit = 1;

// A byte of the page buffer; 0 where the page delivered none.
std::uint8_t PageByte(const CModePage& page, std::size_t offset) {
    return page.GetData() != nullptr && offset < page.GetLength() ? page.GetData()[offset] : 0;
}

std::uint16_t PageWord(const CModePage& page, std::size_t offset) {
    return static_cast<std::uint16_t>(PageByte(page, offset) | (PageByte(page, offset + 1) << 8));
}

} // namespace

CScannerInfoDialog::CScannerInfoDialog(CScannerSCSI* scanner, QWidget* parent)
    : QDialog(parent), m_pScanner(scanner), m_theme(std::make_unique<CThemeHelperST>()) {
    setWindowTitle(QStringLiteral("Scanner information"));
    auto* grid = new QGridLayout(this);
    int row = 0;
    for (const SField& field : kFields) {
        auto* value = new QLineEdit(this);
        value->setReadOnly(true);
        SetDlgItemId(value, field.id);
        grid->addWidget(new QLabel(QString::fromLatin1(field.label), this), row / 2, (row % 2) * 2);
        grid->addWidget(value, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    const int last = (row + 1) / 2;
    auto* device = new QLabel(this);
    SetDlgItemId(device, kDeviceText);
    grid->addWidget(device, last, 0, 1, 4);
    auto* reset = new QPushButton(QStringLiteral("Reset counters"), this);
    SetDlgItemId(reset, kResetButton);
    grid->addWidget(reset, last + 1, 0, 1, 2);
    auto* cancel = new CXPStyleButtonST(this);
    cancel->setText(QStringLiteral("Close"));
    SetupThemedButton(*cancel, 2, this, CXPStyleButtonST::ePushButton, false, m_theme.get());
    grid->addWidget(cancel, last + 1, 2, 1, 2);
    connect(reset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    SetOwner(this);
    FillMap();
    FillValues();
    const QPixmap icon = LoadResourceIcon(kSmallIconId);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    reset->setVisible((serviceAccessBits.load() & kResetFeatureBit) != 0);
}

CScannerInfoDialog::~CScannerInfoDialog() = default;

void CScannerInfoDialog::FillMap() {
    for (const SField& field : kFields)
        MapCode(field.code, field.id);
    MapCode(C("rset"), kResetButton);
    MapCode(C("devt"), kDeviceText);
}

void CScannerInfoDialog::FillValues() {
    if (!m_pScanner || !m_pScanner->GetInterface() || !m_pScanner->ReadInformationPages())
        return;
    // The sensor's front-end values live in the main board page (0x20): the fault list page
    // 0x21 holds none of them.
    const CModePageMainboard& ccd = m_pScanner->GetMainboardPage();
    const CModePage& ext = m_pScanner->GetExtConfPage();
    const CModePage& status = m_pScanner->GetStatusPage();
    CLogPageInfo log;
    const bool logRead = ReadLogPage(m_pScanner->GetInterface(), log) == 0;
    for (const SField& field : kFields) {
        std::int64_t value = 0;
        switch (field.source) {
        case ESource::eExtByte: value = PageByte(ext, field.offset); break;
        case ESource::eExtWord: value = PageWord(ext, field.offset); break;
        case ESource::eCCDSigned: value = static_cast<std::int16_t>(PageWord(ccd, field.offset)); break;
        case ESource::eCCDIntegration: value = static_cast<std::int32_t>(ccd.GetIntegrationTime()); break;
        case ESource::eStatusIsOne: value = PageByte(status, field.offset) == 1 ? 1 : 0; break;
        case ESource::eStatusNonZero: value = PageByte(status, field.offset) != 0 ? 1 : 0; break;
        case ESource::eLog:
            if (!logRead)
                continue;
            value = log.GetCounter(field.offset);
            break;
        }
        SetItemText(field.code, this, QString::number(value));
    }
    // The device text: model name, identification, and the feeder's name when there is one.
    const CModePage& conf = m_pScanner->GetConfPage();
    std::string identification;
    for (std::size_t i = kIdentificationOffset; i < conf.GetLength() && conf.GetData() && conf.GetData()[i]; ++i)
        identification += static_cast<char>(conf.GetData()[i]);
    std::string text = GetScannerModelName(m_pScanner->GetModel()) + " " + identification;
    const int feeder = PageByte(status, 13);
    if (m_pScanner->HasCapability(kCapabilityFeeder) && feeder != 0) {
        CMessageFactory* catalogue = GetMessageFactory();
        if (catalogue)
            text += " " + catalogue->GetMessage(kFeederSection, feeder == 1 ? 8 : 9);
    }
    SetItemTextUtf8(C("devt"), this, text);
}

void CScannerInfoDialog::OnReset() {
    if (m_pScanner && m_pScanner->ClearServiceMemory())
        FillValues();
}

int CScannerInfoDialog::GetFieldValue(std::uint32_t code) {
    const auto* edit = qobject_cast<const QLineEdit*>(GetDlgItem(code, this));
    return edit ? edit->text().toInt() : 0;
}
