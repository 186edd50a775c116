/*
 * Drives a PlayerControls widget with no player behind it. The setters play the part of reports
 * from the player, while clicks, slider moves and combo box choices play the user. Signal spies
 * then show the contract: a report changes what is displayed and a user action emits a request.
 * The tests share no state, as each builds its own widget and reaches the children by object name.
 */
#include "playercontrols.h"
#include "testkit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalSpy>
#include <QSlider>

class TestPlayerControls : public QObject
{
    Q_OBJECT

private slots:
    void startsStopped();
    void repeatedStateChangesNothing();
    void playTogglesWithState_data();
    void playTogglesWithState();
    void muteEmitsNegation();
    void rateEmitsOnEveryChoice();
    void reportedVolumeMovesSliderSilently_data();
    void reportedVolumeMovesSliderSilently();
    void userVolumeEmitsLinear_data();
    void userVolumeEmitsLinear();
    void rowOrder();
};

namespace {

QAbstractButton *button(PlayerControls &controls, const char *name)
{
    // The result is null when no child has this name. Callers use it at once, so the names must
    // match the object names set in PlayerControls.
    return controls.findChild<QAbstractButton *>(QLatin1String(name));
}

} // namespace

void TestPlayerControls::startsStopped()
{
    PlayerControls controls;
    QCOMPARE(controls.state(), QMediaPlayer::StoppedState);
    QVERIFY(!button(controls, "stopButton")->isEnabled());
    auto *rate = controls.findChild<QComboBox *>(QStringLiteral("rateBox"));
    QCOMPARE(rate->count(), 3);
    QCOMPARE(rate->currentText(), QStringLiteral("1.0x"));
    QCOMPARE(rate->itemData(0).toDouble(), 0.5);
    QCOMPARE(rate->itemData(2).toDouble(), 2.0);
}

void TestPlayerControls::repeatedStateChangesNothing()
{
    PlayerControls controls;
    QAbstractButton *play = button(controls, "playButton");
    QAbstractButton *stop = button(controls, "stopButton");
    controls.setState(QMediaPlayer::PlayingState);
    QVERIFY(stop->isEnabled());
    // The cache key identifies the icon's data, so two icons can be told apart without comparing
    // pixels.
    const qint64 pauseIcon = play->icon().cacheKey();
    // Changed by hand: a repeated report must not put them back.
    stop->setEnabled(false);
    play->setIcon(QIcon());
    controls.setState(QMediaPlayer::PlayingState);
    QVERIFY(!stop->isEnabled());
    QVERIFY(play->icon().isNull());
    // A real change of state must refresh both: stop is enabled again and the play button no
    // longer carries the icon it had while playing.
    controls.setState(QMediaPlayer::PausedState);
    QVERIFY(stop->isEnabled());
    QVERIFY(play->icon().cacheKey() != pauseIcon);
}

void TestPlayerControls::playTogglesWithState_data()
{
    QTest::addColumn<QMediaPlayer::State>("state");
    QTest::addColumn<bool>("emitsPause");
    QTest::newRow("stopped") << QMediaPlayer::StoppedState << false;
    QTest::newRow("playing") << QMediaPlayer::PlayingState << true;
    QTest::newRow("paused") << QMediaPlayer::PausedState << false;
}

void TestPlayerControls::playTogglesWithState()
{
    QFETCH(QMediaPlayer::State, state);
    QFETCH(bool, emitsPause);
    PlayerControls controls;
    controls.setState(state);
    // The spies are attached after setState, so they count only what the click emits. Stopped and
    // paused both ask for play, and playing asks for pause.
    QSignalSpy play(&controls, &PlayerControls::play);
    QSignalSpy pause(&controls, &PlayerControls::pause);
    button(controls, "playButton")->click();
    QCOMPARE(pause.count(), emitsPause ? 1 : 0);
    QCOMPARE(play.count(), emitsPause ? 0 : 1);
}

void TestPlayerControls::muteEmitsNegation()
{
    PlayerControls controls;
    QSignalSpy muting(&controls, &PlayerControls::changeMuting);
    QAbstractButton *mute = button(controls, "muteButton");
    const qint64 unmutedIcon = mute->icon().cacheKey();
    mute->click();
    mute->click();
    // Not stored until the player reports it.
    QCOMPARE(muting.count(), 2);
    QCOMPARE(muting.at(0).at(0).toBool(), true);
    QCOMPARE(muting.at(1).at(0).toBool(), true);
    QCOMPARE(mute->icon().cacheKey(), unmutedIcon);
    // This report changes the stored state, so the icon changes and the next click asks for false.
    // Before it, both clicks asked for true.
    controls.setMuted(true);
    QVERIFY(mute->icon().cacheKey() != unmutedIcon);
    mute->click();
    QCOMPARE(muting.last().at(0).toBool(), false);
}

void TestPlayerControls::rateEmitsOnEveryChoice()
{
    PlayerControls controls;
    auto *rate = controls.findChild<QComboBox *>(QStringLiteral("rateBox"));
    QSignalSpy changed(&controls, &PlayerControls::changeRate);
    rate->setCurrentIndex(2); // by code: no activation
    QCOMPARE(changed.count(), 0);
    // QComboBox emits activated only for a user's choice, so invoking it by name stands in for
    // one. The same entry is chosen twice and must emit 2.0 twice, although the index does not
    // change.
    QMetaObject::invokeMethod(rate, "activated", Q_ARG(int, 2));
    QMetaObject::invokeMethod(rate, "activated", Q_ARG(int, 2));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).toDouble(), 2.0);
    QCOMPARE(changed.at(1).at(0).toDouble(), 2.0);
}

void TestPlayerControls::reportedVolumeMovesSliderSilently_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("slider");
    // The expected positions follow a logarithmic scale, 100 * (1 - 100^(-volume/100)): 50 gives
    // 90, 75 gives 96.8 and rounds to 97, and 100 gives 99, so full volume stops one short of the
    // end.
    QTest::newRow("50") << 50 << 90;
    QTest::newRow("75") << 75 << 97;
    QTest::newRow("100") << 100 << 99;
    QTest::newRow("0") << 0 << 0;
}

void TestPlayerControls::reportedVolumeMovesSliderSilently()
{
    QFETCH(int, volume);
    QFETCH(int, slider);
    PlayerControls controls;
    // A start value that no row uses makes each row a real change, and the spy comes after it so
    // that only the second report is watched.
    controls.setVolume(37);
    QSignalSpy changed(&controls, &PlayerControls::changeVolume);
    controls.setVolume(volume);
    QCOMPARE(controls.volumeSliderValue(), slider);
    QCOMPARE(changed.count(), 0);
}

void TestPlayerControls::userVolumeEmitsLinear_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("volume");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("90") << 90 << 50;
    // The inverse of the scale grows without bound at 100, so this row pins the result to 100.
    // Position 90 leads back to 50.
    QTest::newRow("100") << 100 << 100;
}

void TestPlayerControls::userVolumeEmitsLinear()
{
    QFETCH(int, slider);
    QFETCH(int, volume);
    PlayerControls controls;
    // Volume 30 puts the slider near 75, away from the rows' positions. QSlider reports nothing
    // when its value stays the same, so a start on a tested position would emit no signal.
    controls.setVolume(30);
    auto *volumeSlider = controls.findChild<QSlider *>(QStringLiteral("volumeSlider"));
    QSignalSpy changed(&controls, &PlayerControls::changeVolume);
    volumeSlider->setValue(slider);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), volume);
}

void TestPlayerControls::rowOrder()
{
    PlayerControls controls;
    const QStringList expected{QStringLiteral("stopButton"),   QStringLiteral("previousButton"),
                               QStringLiteral("playButton"),   QStringLiteral("nextButton"),
                               QStringLiteral("muteButton"),   QStringLiteral("volumeSlider"),
                               QStringLiteral("rateBox")};
    QStringList names;
    // Walks the layout in display order. Each item has to be a widget, because widget() returns
    // null for a spacer.
    for (int i = 0; i < controls.layout()->count(); ++i)
        names.append(controls.layout()->itemAt(i)->widget()->objectName());
    QCOMPARE(names, expected);
}

TV_TEST_MAIN(TestPlayerControls)
#include "tst_playercontrols.moc"
