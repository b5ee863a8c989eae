/*
 * Provides a text-to-speech voice by running a QTextToSpeech object on a thread of its own and
 * driving it from the caller's thread. QtSpeechVoice owns that thread and a SpeechWorker moved
 * onto it, and posts each operation there with run, which waits with a timeout. A timeout marks
 * the voice stuck so that later calls fail at once. The worker writes state changes into a
 * VoiceProgress that both threads use under its mutex. A synchronous Speak waits on its condition
 * variable until its utterance has begun and returned to Ready. QtSpeechEngine checks for sound
 * output, opens voices and holds the voice-ranking and timeout rules.
 */
#include "devices/speech/QtSpeechEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QTextToSpeech>
#include <QThread>
#include <QVoice>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace st {

namespace {

// Limit for say, stop and close on the voice's thread, and for that thread to quit.
constexpr int kStopTimeoutMs = 3000;

// What the voice's thread reports to the caller's thread.
struct VoiceProgress {
    std::mutex mutex;
    std::condition_variable changed;
    // VoiceDone or VoiceIsSpeaking, read by RunningState from the caller's thread.
    int running = VoiceDone;
    // The utterance a synchronous Speak waits for.
    bool waiting = false;
    // Set by Speaking while waiting; finished is set only after begun.
    bool begun = false;
    bool finished = false;
    QString error;
};

// Lives on the voice's thread and owns the speech object there.
class SpeechWorker : public QObject {
public:
    explicit SpeechWorker(std::shared_ptr<VoiceProgress> progress)
        : m_progress(std::move(progress))
    {
    }

    // Opens the engine and picks the Mandarin voice; an empty answer is success.
    QString open(const QString &engineName)
    {
        // Checked first so that a missing engine gets a named error.
        if (!QTextToSpeech::availableEngines().contains(engineName))
            return QStringLiteral("语音引擎") + engineName + QStringLiteral("未安装");
        // Parented to the worker, so it belongs to the voice's thread.
        m_tts = new QTextToSpeech(engineName, this);
        if (m_tts->state() == QTextToSpeech::Error)
            return errorText();
        const QList<QVoice> voices = m_tts->availableVoices();
        QStringList names;
        for (const QVoice &v : voices)
            names << v.name();
        // The name ranking comes first; if no name qualifies, the first voice whose locale
        // language is Chinese is chosen, and with none the engine's default voice stays.
        int chosen = QtSpeechEngine::MandarinVoiceIndex(names);
        for (int i = 0; chosen < 0 && i < voices.size(); ++i)
            if (voices[i].locale().language() == QLocale::Chinese)
                chosen = i;
        if (chosen >= 0)
            m_tts->setVoice(voices[chosen]);
        if (m_tts->state() == QTextToSpeech::Error)
            return errorText();
        // Connected only after setup, so state changes while the voice is being picked are not
        // reported.
        connect(m_tts, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State s) { onState(s); });
        return {};
    }

    void say(const QString &text, bool purge)
    {
        if (!m_tts)
            return;
        // Purge cuts off the current utterance at once before the new text is queued; empty text
        // with purge only stops.
        if (purge)
            m_tts->stop(QTextToSpeech::BoundaryHint::Immediate);
        if (!text.isEmpty())
            m_tts->say(text);
        // The error is also passed through onState so that a synchronous Speak waiting on the
        // progress sees it.
        if (m_tts->state() == QTextToSpeech::Error)
            onState(QTextToSpeech::Error);
    }

    void stop()
    {
        if (m_tts)
            m_tts->stop(QTextToSpeech::BoundaryHint::Immediate);
    }

    void close()
    {
        // The engine is deleted on its own thread, which is why the destructor posts close rather
        // than deleting it directly.
        delete m_tts;
        m_tts = nullptr;
    }

private:
    QString errorText() const
    {
        const QString reason = m_tts->errorString();
        return reason.isEmpty() ? QStringLiteral("语音引擎出错") : reason;
    }

    void onState(QTextToSpeech::State s)
    {
        std::lock_guard lock(m_progress->mutex);
        // Every state but Speaking reads as VoiceDone.
        m_progress->running = s == QTextToSpeech::Speaking ? VoiceIsSpeaking : VoiceDone;
        if (s == QTextToSpeech::Error)
            m_progress->error = errorText();
        if (m_progress->waiting) {
            if (s == QTextToSpeech::Speaking)
                m_progress->begun = true;
            // A Ready from the utterance cut off for this one is not its end.
            else if (s == QTextToSpeech::Ready && m_progress->begun)
                m_progress->finished = true;
        }
        m_progress->changed.notify_all();
    }

    std::shared_ptr<VoiceProgress> m_progress;
    QTextToSpeech *m_tts = nullptr;
};

class QtSpeechVoice : public SpeechVoice {
public:
    // The worker has no parent so it can be moved to the thread; both are deleted only by the
    // destructor, and only when the thread stops in time.
    QtSpeechVoice()
        : m_progress(std::make_shared<VoiceProgress>())
        , m_thread(new QThread)
        , m_worker(new SpeechWorker(m_progress))
    {
        m_thread->setObjectName(QStringLiteral("speech"));
        m_worker->moveToThread(m_thread);
        m_thread->start();
    }

    ~QtSpeechVoice() override
    {
        if (m_stuck)
            return; // the thread never came back: leave it rather than block or abort
        // Close is posted to the voice's thread, where the engine lives; quit follows even if
        // close timed out.
        run([w = m_worker] { w->close(); }, kStopTimeoutMs);
        m_thread->quit();
        // A thread that does not stop in time keeps its worker, so neither is deleted while it may
        // still run.
        if (!m_thread->wait(kStopTimeoutMs))
            return;
        delete m_worker;
        delete m_thread;
    }

    QString open(const QString &engineName, int timeoutMs)
    {
        // Shared so that a job still queued after a timeout writes into live memory.
        auto answer = std::make_shared<QString>();
        // After a timeout CreateVoice drops the voice, and the stuck flag makes its destructor
        // skip the cleanup.
        if (!run([w = m_worker, engineName, answer] { *answer = w->open(engineName); }, timeoutMs)) {
            m_stuck = true;
            return QStringLiteral("语音引擎无应答");
        }
        return *answer;
    }

    bool Speak(const QString &text, int flags, QString *error) override
    {
        const bool purge = (flags & SpeakPurge) != 0;
        // Nothing to say and nothing to cut off: success without touching the thread.
        if (text.isEmpty() && !purge)
            return true;
        if (m_stuck)
            return fail(error, QStringLiteral("语音引擎无应答"));
        // Purge with empty text never waits, since there is no utterance to hear out.
        const bool sync = (flags & SpeakAsync) == 0 && !text.isEmpty();
        {
            // Reset before posting so that flags left by an earlier utterance cannot end this
            // wait.
            std::lock_guard lock(m_progress->mutex);
            m_progress->waiting = sync;
            m_progress->begun = false;
            m_progress->finished = false;
            m_progress->error.clear();
        }
        if (!run([w = m_worker, text, purge] { w->say(text, purge); }, kStopTimeoutMs)) {
            m_stuck = true;
            return fail(error, QStringLiteral("语音引擎无应答"));
        }
        std::unique_lock lock(m_progress->mutex);
        // Asynchronous: only an error recorded while say ran is reported; the end of speech is not
        // awaited.
        if (!sync) {
            const QString reason = m_progress->error;
            return reason.isEmpty() || fail(error, reason);
        }
        // Waits until the utterance ends or an error is recorded, with a limit that grows with the
        // text; the predicate filters out spurious wakeups and other state changes.
        const bool ended = m_progress->changed.wait_for(
            lock, std::chrono::milliseconds(QtSpeechEngine::SpeakTimeoutMs(text)),
            [this] { return m_progress->finished || !m_progress->error.isEmpty(); });
        // Cleared under the lock so that later state changes no longer mark this utterance.
        m_progress->waiting = false;
        const QString reason = m_progress->error;
        lock.unlock();
        if (!reason.isEmpty())
            return fail(error, reason);
        if (!ended) {
            // Not heard to the end in time: cut it off so the next text starts clean.
            run([w = m_worker] { w->stop(); }, kStopTimeoutMs);
            return fail(error, QStringLiteral("播放超时"));
        }
        return true;
    }

    int RunningState() const override
    {
        std::lock_guard lock(m_progress->mutex);
        return m_progress->running;
    }

private:
    static bool fail(QString *error, const QString &reason)
    {
        if (error)
            *error = reason;
        return false;
    }

    // Runs `job` on the voice's thread; false when it did not finish in time.
    bool run(std::function<void()> job, int timeoutMs)
    {
        // If the wait times out, the queued job still runs later and sets the promise, which the
        // shared pointer keeps alive.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        // Queued to m_worker, so the lambda runs in the event loop of the voice's thread.
        QMetaObject::invokeMethod(
            m_worker,
            [job = std::move(job), done] {
                job();
                done->set_value();
            },
            Qt::QueuedConnection);
        return finished.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    }

    std::shared_ptr<VoiceProgress> m_progress;
    QThread *m_thread;
    SpeechWorker *m_worker;
    bool m_stuck = false;
};

QString lower(const QString &s) { return s.trimmed().toLower(); }

} // namespace

QtSpeechEngine::QtSpeechEngine(QString engineName)
    : m_engineName(std::move(engineName))
{
}

bool QtSpeechEngine::SoundOutputPresent()
{
    // A configured PulseAudio server counts as output without further checks.
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A sound server socket in the user's runtime directory also counts.
    if (!runtime.isEmpty()
        && (QFileInfo::exists(runtime + QStringLiteral("/pulse/native"))
            || QFileInfo::exists(runtime + QStringLiteral("/pipewire-0"))))
        return true;
    // a playback device of the sound card
    return !QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcmC*p")}, QDir::System).isEmpty();
}

std::unique_ptr<SpeechVoice> QtSpeechEngine::CreateVoice(QString &error)
{
    // The check is skipped when no soundOutputPresent callback is set; when it reports no output,
    // no voice thread is started.
    if (soundOutputPresent && !soundOutputPresent()) {
        error = QStringLiteral("没有声音输出设备");
        return nullptr;
    }
    // The voice starts its thread before open; on error it is destroyed on return, which shuts the
    // thread down unless open timed out.
    auto voice = std::make_unique<QtSpeechVoice>();
    error = voice->open(m_engineName, startTimeoutMs);
    if (!error.isEmpty())
        return nullptr;
    return voice;
}

int QtSpeechEngine::MandarinVoiceIndex(const QStringList &voiceNames)
{
    // Ranked: the espeak-ng voice itself, then names naming it; "Chinese" alone
    // comes last.
    const auto rank = [](const QString &name) {
        const QString n = lower(name);
        // An exact "cmn" ranks best.
        if (n == QLatin1String("cmn"))
            return 0;
        // other Chinese languages, and the Mandarin voice that reads pinyin
        // instead of characters
        for (const char *other : {"cantonese", "yue", "hakka", "pinyin", "latn"})
            if (n.contains(QLatin1String(other)))
                return -1;
        if (n.contains(QLatin1String("cmn")))
            return 1;
        if (n.contains(QLatin1String("mandarin")))
            return 2;
        if (n.contains(QLatin1String("chinese")))
            return 3;
        return -1;
    };
    int best = -1;
    int bestRank = 99;
    for (int i = 0; i < voiceNames.size(); ++i) {
        int r = rank(voiceNames[i]);
        if (r >= 0)
            r = r * 2 + (voiceNames[i].contains(QLatin1Char('+')) ? 1 : 0);
        // The strict comparison keeps the first of equally ranked names.
        if (r >= 0 && r < bestRank) {
            best = i;
            bestRank = r;
        }
    }
    return best;
}

int QtSpeechEngine::SpeakTimeoutMs(const QString &text)
{
    // Mandarin runs at about four syllables a second; allow slow voices and
    // a daemon that is still starting, but never an endless wait.
    constexpr qint64 kBaseMs = 5000;
    constexpr qint64 kPerCharMs = 500;
    constexpr qint64 kMaxMs = 180000;
    // E.g. 10 characters give 5000 + 5000 = 10000 ms; from 350 characters on, the 180000 ms cap
    // applies.
    return int(std::min(kMaxMs, kBaseMs + kPerCharMs * text.size()));
}

} // namespace st
