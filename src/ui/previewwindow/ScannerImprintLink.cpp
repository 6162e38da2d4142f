#include "ui/previewwindow/ScannerImprintLink.h"

#include "scanner/ScannerSCSI.h"

int CScannerImprintLink::QueryFaultPixelState() { return m_scanner.GetPixelFaultStatus(); }

void CScannerImprintLink::ReloadFaultPixelTable() { m_scanner.ReloadPixelFaults(); }

int CScannerImprintLink::RunImprintCalibration() { return m_scanner.CalibrateCCD(m_pProgress); }

void CScannerImprintLink::SetImprintCorrection(bool on) { m_scanner.SetFaultCorrection(on); }

// The configuration pages only; the identity texts and the CCD page stay as they are.
int CScannerImprintLink::SyncModePages(bool final) { return m_scanner.SyncModePages(false, final, false); }
