// Remote events: exact byte images of the header and of each class, the readers (which
// follow the declared lengths but never read past the received bytes), the factories, the
// text dumps and the writer's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "remote/CameraSetupEvents.h"
#include "remote/EventHeader.h"
#include "remote/SessionEvents.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// A header of the given type whose element length says `declared` bytes in all.
Bytes HeaderBytes(std::uint8_t type, std::uint32_t declared, std::uint32_t token = 0) {
    const std::uint32_t element = declared - 13;
    return {0x01,
            0,
            0,
            0,
            0x01,
            0,
            0,
            0,
            0x0B,
            std::uint8_t(element),
            std::uint8_t(element >> 8),
            0,
            0,
            0x01,
            type,
            std::uint8_t(token >> 24),
            std::uint8_t(token >> 16),
            std::uint8_t(token >> 8),
            std::uint8_t(token)};
}

TEST(Event, HeaderBytes) {
    CEventHeader header;
    EXPECT_EQ(header.Serialize(),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0x0B, 0x06, 0, 0, 0, 0x01, 0xFF, 0, 0, 0, 0}));
    header.m_nToken = 258;
    header.m_lUserId = 5;
    const Bytes bytes = header.Serialize();
    EXPECT_EQ(Slice(bytes, 15, 4), (Bytes{0x00, 0x00, 0x01, 0x02}));
    EXPECT_EQ(Slice(bytes, 0, 4), (Bytes{0x05, 0, 0, 0}));
}

TEST(Event, DefaultSetupRequestBytes) {
    Bytes expected = HeaderBytes(ePutCameraSetupRequest, 51);
    expected[0] = expected[1] = expected[2] = expected[3] = 0xFF;
    for (int i = 0; i < 12; ++i)
        expected.push_back(0xFF);
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), {0x00, 0x04, 0x2D, 0x31, 0x2E, 0x30});
    expected.insert(expected.end(), {0x00, 0x00});
    CEventPutCameraSetupRequest request;
    EXPECT_EQ(request.Serialize(), expected);
    EXPECT_EQ(Slice(expected, 9, 4), (Bytes{0x26, 0, 0, 0}));

    CEventRemoteRuvrRequest ruvr;
    Bytes ruvrExpected = expected;
    ruvrExpected[14] = eRemoteRuvrModeRequest;
    ruvrExpected[9] = 50;
    ruvrExpected.insert(ruvrExpected.end(), 12, 0x00);
    EXPECT_EQ(ruvr.Serialize(), ruvrExpected);

    // Only the type byte tells a scan request from a single shot.
    CEventScanRuvoRequest scan;
    CEventSingleShotRequest shot;
    scan.m_sImagePath = shot.m_sImagePath = "C:\\x";
    Bytes scanBytes = scan.Serialize();
    const Bytes shotBytes = shot.Serialize();
    EXPECT_EQ(scanBytes[14], eScanRuvoRequest);
    scanBytes[14] = eSingleShotRequest;
    EXPECT_EQ(scanBytes, shotBytes);
}

TEST(Event, DefaultProgressResponseAndLogonRequestBytes) {
    Bytes progress = HeaderBytes(eProgressResponse, 39);
    progress[0] = progress[1] = progress[2] = progress[3] = 0xFF;
    progress.insert(progress.end(),
                    {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x07, 'U', 'n', 'k', 'n', 'o', 'w', 'n'});
    EXPECT_EQ(CEventProgressResponse().Serialize(), progress);

    CEventLogonRequest logon;
    logon.m_sNickName = "abc";
    logon.m_nClientType = 2;
    const Bytes bytes = logon.Serialize();
    ASSERT_EQ(bytes.size(), 25u);
    EXPECT_EQ(Slice(bytes, 19, 6), (Bytes{0x02, 0x00, 0x03, 0x61, 0x62, 0x63}));
    EXPECT_EQ(CEventLogonRequest().Serialize().size(), 22u);
    EXPECT_EQ(CEventLogonRequest().Serialize()[9], 9);
    EXPECT_EQ(CEventVantrelLogoffRequest().Serialize()[19], 3);
}

// Every type: default length, type byte, and a decode that rebuilds the same class and bytes.
TEST(Event, EveryTypeRoundTrips) {
    const int lengths[29] = {0,  22, 29, 19, 26, 19, 68, 51, 26, 51, 26, 51, 26, 51, 26,
                             51, 26, 19, 26, 51, 26, 28, 39, 63, 32, 22, 29, 22, 26};
    for (int type = 1; type <= 28; ++type) {
        std::unique_ptr<CEventHeader> event = CreateEventByType(type);
        ASSERT_TRUE(event) << type;
        EXPECT_EQ(CreateEventByType(type)->m_eEventType, type);
        event->m_lUserId = 3;
        event->m_nToken = 0xA0B0C0D0u + static_cast<std::uint32_t>(type);
        const Bytes bytes = event->Serialize();
        ASSERT_EQ(static_cast<int>(bytes.size()), lengths[type]) << type;
        EXPECT_EQ(bytes[14], type);

        std::int32_t decodedType = 0;
        std::unique_ptr<CEventHeader> decoded = DecodeEvent(bytes.data(), bytes.size(), decodedType);
        ASSERT_TRUE(decoded) << type;
        EXPECT_EQ(decodedType, type);
        EXPECT_EQ(typeid(*decoded), typeid(*event)) << type;
        EXPECT_EQ(decoded->m_lErrorCode, eErrorOK);
        EXPECT_EQ(decoded->m_lEventSize, lengths[type]);
        EXPECT_EQ(decoded->Serialize(), bytes) << type;
        EXPECT_EQ(decoded->ToString(), event->ToString()) << type;

        std::unique_ptr<CEventHeader> clone = event->Clone();
        EXPECT_EQ(typeid(*clone), typeid(*event));
        EXPECT_EQ(clone->Serialize(), bytes);
    }
    EXPECT_FALSE(CreateEventByType(0));
    EXPECT_FALSE(CreateEventByType(29));
}

TEST(Event, DecodeEdges) {
    std::int32_t type = 0;
    Bytes ping = HeaderBytes(ePingRequest, 19);
    EXPECT_FALSE(DecodeEvent(ping.data(), 18, type));
    EXPECT_EQ(type, -1);
    EXPECT_FALSE(DecodeEvent(nullptr, 19, type));
    EXPECT_EQ(type, -1);
    auto decoded = DecodeEvent(ping.data(), ping.size(), type);
    ASSERT_TRUE(decoded);
    EXPECT_NE(dynamic_cast<CEventPingRequest*>(decoded.get()), nullptr);
    for (std::uint8_t unknown : {std::uint8_t{29}, std::uint8_t{0}, std::uint8_t{255}}) {
        Bytes other = HeaderBytes(unknown, 19);
        EXPECT_FALSE(DecodeEvent(other.data(), other.size(), type));
        EXPECT_EQ(type, unknown);
    }
    // The size comes from the header, whatever number of bytes arrived.
    Bytes declared = HeaderBytes(ePingRequest, 63);
    decoded = DecodeEvent(declared.data(), declared.size(), type);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->m_lEventSize, 63);
}

// A body cut anywhere is refused (error 100 in the parsing constructor, none from the
// decoder); nothing past the received bytes is read.
TEST(Event, TruncatedBodiesAreRefused) {
    CEventGetCameraSetupResponse setup;
    setup.m_sReason = "ok";
    setup.m_sCurrentISO = "10000";
    setup.m_szCameraSN = "SN1";
    setup.m_vApertures = {"8", "11"};
    setup.m_vISOs = {"5000"};
    CEventRemoteRuvrResponse ruvr;
    ruvr.m_sFilename = "a.ruvr";
    CEventLogonResponse logon;
    logon.m_sServerNickName = "srv";
    CEventProgressRequest progress;
    CEventRemoteRuvrRequest ruvrRequest;
    CEventVantrelLogoffRequest logoff;
    logoff.m_sNickName = "n";
    for (CEventHeader* event :
         std::initializer_list<CEventHeader*>{&setup, &ruvr, &logon, &progress, &ruvrRequest, &logoff}) {
        const Bytes bytes = event->Serialize();
        for (std::size_t length = 19; length < bytes.size(); ++length) {
            // A copy of exactly `length` bytes, so that a sanitizer sees any read past it.
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            std::int32_t type = 0;
            EXPECT_FALSE(DecodeEvent(cut.data(), cut.size(), type)) << typeid(*event).name() << " " << length;
            EXPECT_EQ(type, event->m_eEventType);
        }
    }
    const Bytes bytes = setup.Serialize();
    CEventGetCameraSetupResponse parsed(bytes.data(), bytes.size() - 1);
    EXPECT_EQ(parsed.m_lErrorCode, eErrorMessageParsing);
    EXPECT_FALSE(parsed.SerializeTo(static_cast<std::int32_t>(bytes.size()), Bytes(bytes.size()).data()));

    // A list count far beyond the bytes never sizes anything: the read just fails.
    Bytes huge = CEventGetCameraSetupResponse().Serialize();
    huge[52] = 0x7F; // m_nNoofCaptureType
    std::int32_t type = 0;
    EXPECT_FALSE(DecodeEvent(huge.data(), huge.size(), type));
}

TEST(Event, ListsAndIso) {
    CEventGetCameraSetupResponse response;
    response.m_nNoofApertures = 9; // taken from the list when writing
    response.m_vApertures = {"8", "", "11"};
    const Bytes bytes = response.Serialize();
    ASSERT_EQ(bytes.size(), 68u + 3 + 2 + 4);
    EXPECT_EQ(Slice(bytes, 56, 4), (Bytes{0, 0, 0, 3}));
    EXPECT_EQ(Slice(bytes, 68, 9), (Bytes{0x00, 0x01, 0x38, 0x00, 0x00, 0x00, 0x02, 0x31, 0x31}));
    CEventGetCameraSetupResponse parsed(bytes.data(), bytes.size());
    EXPECT_EQ(parsed.m_lErrorCode, eErrorOK);
    EXPECT_EQ(parsed.m_vApertures, (std::vector<std::string>{"8", "11"}));
    EXPECT_EQ(parsed.m_nNoofApertures, 3);

    CEventGetCameraSetupResponse withReason;
    withReason.m_sReason = "no";
    withReason.m_nCurrentCaptureType = 0x01020304;
    EXPECT_EQ(Slice(withReason.Serialize(), 28, 4), (Bytes{1, 2, 3, 4}));

    CEventPutCameraSetupRequest request;
    request.SetISO(100.0f);
    EXPECT_EQ(request.m_sISO, "10000");
    request.SetISO(1.234f);
    EXPECT_EQ(request.m_sISO, "123");
    request.m_sISO = "5000";
    EXPECT_FLOAT_EQ(request.GetISO(), 50.0f);
    response.SetCurrentISO(12800.0f);
    EXPECT_EQ(response.m_sCurrentISO, "1280000");
    EXPECT_FLOAT_EQ(response.GetCurrentISO(), 12800.0f);
}

TEST(Event, ReadersFollowDeclaredSizes) {
    // Declared 19 bytes: the logon request keeps its defaults although more bytes came.
    CEventLogonRequest full;
    full.m_sNickName = "abc";
    full.m_nClientType = 2;
    Bytes bytes = full.Serialize();
    bytes[9] = 6;
    CEventLogonRequest logon(bytes.data(), bytes.size());
    EXPECT_EQ(logon.m_nClientType, 1);
    EXPECT_EQ(logon.m_sNickName, "");

    Bytes progressShort = HeaderBytes(eProgressRequest, 19);
    EXPECT_EQ(CEventProgressRequest(progressShort.data(), progressShort.size()).m_sJobName, "Unknown");
    Bytes progressEmpty = HeaderBytes(eProgressRequest, 21);
    progressEmpty.insert(progressEmpty.end(), {0, 0});
    CEventProgressRequest emptyJob(progressEmpty.data(), progressEmpty.size());
    EXPECT_EQ(emptyJob.m_lErrorCode, eErrorOK);
    EXPECT_EQ(emptyJob.m_sJobName, "");

    CEventRemoteRuvrResponse ruvr;
    ruvr.m_sFilename = "x";
    Bytes ruvrBytes = ruvr.Serialize();
    ruvrBytes[9] = 6;
    EXPECT_EQ(CEventRemoteRuvrResponse(ruvrBytes.data(), ruvrBytes.size()).m_sFilename, "");

    CEventLogonResponse response;
    response.m_sReason = "four";
    response.m_nClientType = 9;
    response.m_sServerNickName = "TQ";
    const Bytes responseBytes = response.Serialize();
    EXPECT_EQ(responseBytes[30], 9);
    EXPECT_EQ(Slice(responseBytes, 31, 2), (Bytes{0, 2}));
}

TEST(Event, WriterRefusals) {
    CEventLogonRequest logon;
    logon.m_sNickName.assign(65535, 'n');
    EXPECT_EQ(logon.Serialize().size(), 22u + 65535);
    logon.m_sNickName.push_back('n');
    EXPECT_TRUE(logon.Serialize().empty());
    Bytes buffer(70000, 0xAA);
    EXPECT_FALSE(logon.SerializeTo(static_cast<std::int32_t>(buffer.size()), buffer.data()));
    EXPECT_EQ(buffer, Bytes(70000, 0xAA));

    CEventProgressResponse progress;
    Bytes small(38, 0xAA);
    EXPECT_FALSE(progress.SerializeTo(38, small.data()));
    EXPECT_EQ(small, Bytes(38, 0xAA));
    Bytes larger(45, 0xAA);
    EXPECT_TRUE(progress.SerializeTo(45, larger.data()));
    EXPECT_EQ(Slice(larger, 39, 6), Bytes(6, 0));

    // A failed parse blocks writing until the length is computed again.
    EXPECT_EQ(progress.ParseHeader(nullptr, 0), eErrorMessageParsing);
    progress.m_lErrorCode = eErrorMessageParsing;
    Bytes exact(39);
    EXPECT_FALSE(progress.SerializeTo(39, exact.data()));
    EXPECT_EQ(progress.GetSerializeLength(), 39);
    EXPECT_EQ(progress.m_lErrorCode, eErrorOK);
    EXPECT_EQ(progress.Serialize().size(), 39u);
}

TEST(Event, Dumps) {
    CEventHeader header;
    EXPECT_EQ(header.ToString(), "******HEADINFO******\r\n"
                                 "m_lUserId           : 4294967295\r\n"
                                 "m_lNumElems         : 1\r\n"
                                 "m_cDataType         : 11\r\n"
                                 "m_lEventSize        : 19\r\n"
                                 "m_nEventVersion     : 1\r\n"
                                 "m_eEventType        : eUndefined\r\n"
                                 "m_nToken            : 0\r\n"
                                 "******HEADINFO******\r\n"
                                 "m_lErrorCode        : eErrorOK no: 0\r\n");
    const std::string setup = CEventPutCameraSetupRequest().ToString();
    EXPECT_NE(setup.find("m_eEventType        : ePutCameraSetupRequest\r\n"), std::string::npos);
    EXPECT_NE(setup.find("\r\nm_nAperture:       4294967295\r\nm_nShutterSpeed:   4294967295\r\n"
                         "m_sISO:            0\r\nm_sImageName:      -1.0\r\n"),
              std::string::npos);
    // A peer's ISO beyond the dump's 32-bit number is clamped, one that is no number shows 0.
    for (const auto& [iso, shown] : {std::pair<const char*, const char*>{"4.4e30", "m_sISO:            2147483647\r\n"},
                                     {"-4.4e30", "m_sISO:            -2147483648\r\n"},
                                     {"nan", "m_sISO:            0\r\n"}}) {
        CEventPutCameraSetupRequest request;
        request.m_sISO = iso;
        EXPECT_NE(request.ToString().find(shown), std::string::npos) << iso;
    }
    const std::string progress = CEventProgressResponse().ToString();
    EXPECT_NE(progress.find(
                  "Reason String         : \r\nm_nVantrelMode      : Virtual\r\n"
                  "m_lVantrelErrorCode : 0\r\nm_nFinishProcentage:      0\r\nm_sJobName:      Unknown\r\n"),
              std::string::npos);

    CEventGetCameraSetupResponse response;
    response.m_vISOs = {"12800", "5050"};
    response.m_vApertures = {"8"};
    const std::string text = response.ToString();
    EXPECT_NE(text.find("Apertures Val:               8\r\nISO Val:               128\r\n"
                        "ISO Val:               50.5\r\n"),
              std::string::npos);
    CEventRemoteRuvrResponse ruvr;
    ruvr.m_sFilename = "f";
    EXPECT_NE(ruvr.ToString().find("m_sFilename:      f  waiting : -1\r\n"), std::string::npos);

    EXPECT_EQ(ErrorCodeName(99), "Unknown error code");
    EXPECT_EQ(ErrorCodeName(112), "eErrorInitProtocol");
    EXPECT_EQ(ErrorCodeName(133), "eErrorUnknownBody");
    EXPECT_EQ(EventTypeName(0), "eUndefined");
    EXPECT_EQ(EventTypeName(24), "eRemoteRuvrModeResponse");

    // The console dump: the serialized length first, the type as a number, and the error
    // code that the length computation has cleared.
    CEventLogonRequest logon;
    logon.m_sNickName = "abc";
    logon.m_nToken = 9;
    logon.m_lErrorCode = eErrorMessageParsing;
    testing::internal::CaptureStdout();
    logon.DumpToConsole();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "******HEADINFO******\n"
                                                      "SerializeLength     : 25\n"
                                                      "m_lUserId           : 4294967295\n"
                                                      "m_lNumElems         : 1\n"
                                                      "m_cDataType         : 11\n"
                                                      "m_lEventSize        : 19\n"
                                                      "m_nEventVersion     : 1\n"
                                                      "m_eEventType        : 1\n"
                                                      "m_nToken            : 9\n"
                                                      "******HEADINFO******\n"
                                                      "m_lErrorCode        : eErrorOK no: 0\n");
}

TEST(Event, ResponseTypesAndResets) {
    const std::pair<int, int> answers[] = {{1, 2}, {19, 20}, {27, 28}, {2, -1}, {28, -1}, {255, -1}};
    for (auto [request, answer] : answers) {
        CEventHeader header;
        header.m_eEventType = static_cast<std::uint8_t>(request);
        EXPECT_EQ(header.GetResponseType(), answer) << request;
        EXPECT_EQ(header.GetAnswerType(), answer);
    }

    CEventVantrelLogoffRequest logoff;
    logoff.m_sNickName = "keep";
    logoff.m_nClientType = 7;
    logoff.m_lUserId = 4;
    logoff.Reset(true);
    EXPECT_EQ(logoff.m_sNickName, "keep");
    EXPECT_EQ(logoff.m_nClientType, 3);
    EXPECT_EQ(logoff.m_lUserId, -1);

    CEventVantrelLogonRequest logon;
    logon.m_sNickName = "keep";
    logon.Reset(false);
    EXPECT_EQ(logon.m_sNickName, "keep");
    logon.Reset(true);
    EXPECT_EQ(logon.m_sNickName, "");

    CEventLogonResponse response;
    response.m_lUserId = 6;
    response.m_nToken = 5;
    response.Reset(false);
    EXPECT_EQ(response.m_lUserId, -1);
    EXPECT_EQ(response.m_nToken, 5u);

    CEventShotRequest shot;
    EXPECT_EQ(shot.m_eEventType, ePutCameraSetupRequest);
    CEventSingleShotRequest single;
    single.m_nAperture = 3;
    single.Reset(false);
    EXPECT_EQ(single.m_nAperture, 3);
    single.Reset(true);
    EXPECT_EQ(single.m_nAperture, -1);
    EXPECT_EQ(single.m_eEventType, eSingleShotRequest);
}

TEST(Event, CloneKeepsTheBody) {
    CEventGetCameraSetupResponse response;
    response.m_vShutterSpeeds = {"1/60", "1/125"};
    response.m_szCameraSN = "X1";
    response.m_lVantrelErrorCode = eErrorVantrelBusy;
    const CEventHeader& base = response;
    std::unique_ptr<CEventHeader> copy = base.Clone();
    auto* typed = dynamic_cast<CEventGetCameraSetupResponse*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->m_vShutterSpeeds, response.m_vShutterSpeeds);
    EXPECT_EQ(typed->Serialize(), response.Serialize());
}

} // namespace
