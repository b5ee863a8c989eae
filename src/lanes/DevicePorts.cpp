/*
 * Adapts the station's concrete device objects to the lane port interfaces, so lane code reaches
 * cameras, controller boards, the PLC, speech, scanners, ID card readers and the back office only
 * through these methods. Each adapter holds a reference to a station-side object and looks up the
 * device per call. When a device lookup returns null, the call returns false, an empty string or
 * nullopt instead of failing. Only the snapshot call blocks, polling for a file name the camera
 * may fill in later.
 */
#include "lanes/DevicePorts.h"

#include <QThread>

#include "backend/BackendClient.h"
#include "core/HomePaths.h"
#include "devices/board/KavoBoards.h"
#include "devices/cameras/KVCamera.h"
#include "devices/cameras/KVCameras.h"
#include "devices/idcard/KVIdcard.h"
#include "devices/plc/PlcXinJe.h"
#include "station/DeviceRuntime.h"
#include "station/LaneReaders.h"
#include "station/Station.h"
#include "station/StationDevices.h"
#include "station/StationSpeech.h"

#include <QDir>
#include <QFileInfo>

namespace st {

// --- cameras ---

QString CameraPortAdapter::address(int camera)
{
    // Lookup runs on every call, so a camera number with no device gives an empty address rather
    // than an error.
    TKVCamera *c = m_cameras.find(camera);
    return c ? c->ip() : QString();
}

bool CameraPortAdapter::openGate(int camera)
{
    TKVCamera *c = m_cameras.find(camera);
    // The short-circuit means OpenGate is only attempted on a found camera; a missing camera reads
    // as a failed open.
    return c && c->OpenGate();
}

bool CameraPortAdapter::showText(int camera, const QString &text, int command, int line)
{
    TKVCamera *c = m_cameras.find(camera);
    return c && c->ShowText(text, command, line);
}

bool CameraPortAdapter::sayText(int camera, const QString &text)
{
    TKVCamera *c = m_cameras.find(camera);
    return c && c->SayText(text);
}

bool CameraPortAdapter::writeHandoff(int camera, int laneNo)
{
    TKVCamera *c = m_cameras.find(camera);
    return c && c->WriteHandoff(laneNo);
}

bool CameraPortAdapter::ackHandoff(int camera, int laneNo)
{
    TKVCamera *c = m_cameras.find(camera);
    return c && c->AckHandoff(laneNo);
}

// Two steps: ReadHandoff must succeed first, then the plate is taken from the camera's stored
// handoff; any failure yields an empty string.
QString CameraPortAdapter::readHandoff(int camera, int laneNo)
{
    TKVCamera *c = m_cameras.find(camera);
    if (!c || !c->ReadHandoff(laneNo))
        return QString();
    return c->handoff().plate;
}

namespace {
// Upper bound on waiting for an asynchronous snapshot name; at 20 ms per poll this is about 150
// polls.
constexpr int kAsyncSnapshotMs = 3000;
} // namespace

// Returns the snapshot file name, or empty when there is no camera, the snapshot call fails, or no
// name appears within about 3 s; the caller's thread sleeps while waiting.
QString CameraPortAdapter::snapshot(int camera, const QString &text)
{
    TKVCamera *c = m_cameras.find(camera);
    if (!c || !c->Snapshot(text))
        return QString();
    // Some cameras deliver a remote snapshot from their own thread after the
    // call returns: its name is known only then.
    QString name = c->snapFileName();
    for (int waited = 0; name.isEmpty() && waited < kAsyncSnapshotMs; waited += 20) {
        QThread::msleep(20);
        name = c->snapFileName();
    }
    return name;
}

// --- boards ---

TKavoController *BoardPortAdapter::board(Side side) const
{
    // Only lane A's left and right boards are reachable here; Side::None maps to no board, so
    // every board call then fails.
    return side == Side::Left ? m_boards.laneALeft() : side == Side::Right ? m_boards.laneARight() : nullptr;
}

QString BoardPortAdapter::address(Side side)
{
    TKavoController *b = board(side);
    return b ? b->serverIpAddr() : QString();
}

bool BoardPortAdapter::connected(Side side)
{
    TKavoController *b = board(side);
    // Connected means both the link flag and a successful Status query; either being false reports
    // disconnected.
    return b && b->connected() && b->Status();
}

bool BoardPortAdapter::speak(Side side, const QString &text)
{
    TKavoController *b = board(side);
    return b && b->SpeakText(text);
}

bool BoardPortAdapter::showLine(Side side, int line, const QString &text)
{
    TKavoController *b = board(side);
    if (!b)
        return false;
    switch (line) {
    case 1:
        return b->ShowLine1(text);
    case 2:
        return b->ShowLine2(text);
    case 3:
        return b->ShowLine3(text);
    default:
        return b->ShowLine4(text);
    }
}

std::optional<std::array<bool, 2>> BoardPortAdapter::readInputs(Side side)
{
    TKavoController *b = board(side);
    if (!b || !b->ReadInputs())
        return std::nullopt;
    // Each raster reads true only when its value is exactly 1; the order is left, then right.
    return std::array<bool, 2>{b->leftRaster == 1, b->rightRaster == 1};
}

bool BoardPortAdapter::setOutput(Side side, int output, int level)
{
    TKavoController *b = board(side);
    if (!b)
        return false;
    // Output 0 drives the left light and every other output number drives the right one; the
    // IfChanged calls are given the level to compare against the current state.
    return output == 0 ? b->SetLeftLightIfChanged(level) : b->SetRightLightIfChanged(level);
}

// --- PLC ---

TPLC_XinJe *PlcPortAdapter::plc() const
{
    // The PLC object may be null while the unit is not started, so every caller checks it first.
    return m_unit.plc();
}

bool PlcPortAdapter::connected()
{
    return plc() && plc()->Status();
}

bool PlcPortAdapter::readInputs()
{
    // The twelve X inputs of the curtains.
    return connected() && plc()->ReadPoints(QStringLiteral("X"), 12);
}

QString PlcPortAdapter::input(const QString &name)
{
    // Unlike the other calls, this does not require a connected PLC, only an existing object.
    return plc() ? plc()->GetInput(name) : QString();
}

bool PlcPortAdapter::setSignalLights(int y01, int y23, int y45, int y67)
{
    return connected() && plc()->SetSignalLightsIfChanged(y01, y23, y45, y67);
}

// --- voice ---

bool VoicePortAdapter::speak(const QString &text)
{
    return m_speech.SpeakPrompt(text);
}

// --- readers ---

void ReaderPortAdapter::pollTick()
{
    m_runtime.laneReaders().ScannerPollTick();
}

void ReaderPortAdapter::arm()
{
    m_runtime.laneReaders().ArmScanners();
}

void ReaderPortAdapter::disconnect()
{
    m_runtime.laneReaders().DisconnectScanners();
    // The poll state is reset after disconnecting, so a later arm starts from a fresh poll.
    m_runtime.laneReaders().ResetScannerPoll();
}

void ReaderPortAdapter::clearSerialBuffer(int lane)
{
    // Lane 0 clears the receiver held by the lane readers; any other lane clears the runtime's
    // second receiver.
    if (lane == 0)
        m_runtime.laneReaders().serialReceiverA().Clear();
    else
        m_runtime.serialReceiverB().Clear();
}

// --- ID cards ---

bool IdCardPortAdapter::exists(int)
{
    // The lane number is ignored: either both lanes have readers or neither does.
    return m_unit.readers() != nullptr;
}

bool IdCardPortAdapter::read(int lane, QString &number, QString &name, QString &message)
{
    IdCardReaders *readers = m_unit.readers();
    if (!readers)
        return false;
    // Lane 0 reads reader 1 and any other lane reads reader 2; on failure only the reader's
    // message is filled in.
    TKVIdcard &reader = readers->reader(lane == 0 ? 1 : 2);
    if (!reader.ReadCard(1)) {
        message = reader.msg();
        return false;
    }
    number = reader.idNumber();
    name = reader.idName();
    return true;
}

// --- back office ---

ApiContext SessionBackOffice::context()
{
    // Each call builds a fresh context that carries the archive pointer and the station's
    // configuration, so callers see the current config.
    ApiContext ctx;
    ctx.archive = m_archive;
    ctx.config = &m_station.config();
    return ctx;
}

bool SessionBackOffice::registered()
{
    return m_station.registered();
}

QString SessionBackOffice::uploadImage64(const QString &base64, const QString &name)
{
    return backend().UploadImage64(base64, name);
}

} // namespace st
