// The program's localised texts. Every text goes through Senlink's loader:
// loadText(n) loads id 1000 + n in English, n in Chinese (the Chinese number).
#pragma once

#include <string>

namespace melkaron {

// Texts of our own, beyond the unit's table (Chinese number; English + 1000).
constexpr int kTextPortDevice = 1600;  // label of the device path in the RS232 dialog
// Tooltips and accessible names of the panel's controls.
constexpr int kTextEchoKind = 1601;
constexpr int kTextReverbKind = 1602;
constexpr int kTextEffectValue = 1603;
constexpr int kTextDefaultEffect = 1604;  // "%d": 1..7
constexpr int kTextKeyUp = 1605;
constexpr int kTextKeyNatural = 1606;
constexpr int kTextKeyDown = 1607;
constexpr int kTextProgramList = 1608;
constexpr int kTextTypeHint = 1609;  // "%1": the value's name
constexpr int kTextSpinHint = 1610;  // "%1": the value's name
// The two halves of the program list's tab: the unit's programs or its presets.
constexpr int kTextUserTab = 1611;
constexpr int kTextPresetTab = 1612;
// The status strip and the line's failures.
constexpr int kTextNotConnected = 1680;
constexpr int kTextConnected = 1681;
constexpr int kTextNotAnswering = 1682;
constexpr int kTextPortLost = 1683;
constexpr int kTextPanelLocked = 1684;
constexpr int kTextPanelUnlocked = 1685;
constexpr int kTextDemoUnit = 1686;
constexpr int kTextPortClosed = 1688;
constexpr int kTextUnitStoppedAnswering = 1689;
constexpr int kTextPortWentAway = 1690;      // "%1" device, "%2" the system's reason
constexpr int kTextPortBack = 1691;          // "%1" device
constexpr int kTextPortNotOpen = 1692;       // "%1" COM number and device
constexpr int kTextUnitDidNotAnswer = 1693;  // "%1" COM number and device
constexpr int kTextWaitingForPort = 1694;
// Panel files and programs.
constexpr int kTextBackupKept = 1695;  // "%1": the backup's path
constexpr int kTextBackupFailed = 1696;
constexpr int kTextSaveEffect = 1697;
constexpr int kTextLoadEffect = 1698;
constexpr int kTextProgramEmpty = 1699;
constexpr int kTextSaveChanges = 1687;  // "%1": the document's name
// The configuration dialog.
constexpr int kTextConfigTitle = 1620;
constexpr int kTextConfigMic = 1621;
constexpr int kTextConfigMusic = 1622;
constexpr int kTextConfigSub = 1623;
constexpr int kTextConfigModel = 1624;  // the model combo's name
constexpr int kTextConfigApply = 1625;
constexpr int kTextConfigExciter = 1626;
// The effect editor.
constexpr int kTextPresetName = 1640;
constexpr int kTextPresetNameHint = 1641;
constexpr int kTextFileNotWritten = 1642;  // followed by the file and the reason
// The system settings sheet. The first five are the same in both languages.
constexpr int kTextReceiveError = 1660;
constexpr int kTextErrorCaption = 1661;
constexpr int kTextCantOpenFile = 1662;
constexpr int kTextLogoChanged = 1663;
constexpr int kTextLogoNotChanged = 1664;
constexpr int kTextIrdaPage = 1665;
constexpr int kTextSerialPage = 1534;  // the unit's table has it
constexpr int kTextConfigPage = 1666;
constexpr int kTextEnterPassword = 1667;
constexpr int kTextUpdate = 1668;
constexpr int kTextBaudRate = 1669;
constexpr int kTextChecksum = 1670;
constexpr int kTextFrameFormat = 1671;
constexpr int kTextFrameHeader = 1672;
constexpr int kTextFrameTrailer = 1673;
constexpr int kTextRequest = 1674;
constexpr int kTextResponse = 1675;
constexpr int kTextCommandByte = 1676;
constexpr int kTextKeyCode = 1677;
constexpr int kTextChecksumByte = 1678;
constexpr int kTextUserCodeComplement = 1679;
// The store-name, lock and connect dialogs and the help window.
constexpr int kTextNameTooLong = 1700;  // "%1": the most characters the name may have
constexpr int kTextLockPrompt = 1701;
constexpr int kTextConfirmPrompt = 1702;
constexpr int kTextUnlockPrompt = 1703;
constexpr int kTextLockBitFirst = 1704;  // 1704..1712: MICVOL..MUSPITCH in bit order
constexpr int kTextPasswordHint = 1713;
constexpr int kTextConnectPrompt = 1714;
constexpr int kTextConnecting = 1715;
constexpr int kTextNotOnUnit = 1716;
constexpr int kTextWrongUnlockPassword = 1717;
constexpr int kTextEmptyPassword = 1718;
constexpr int kTextOpenTitle = 1719;
constexpr int kTextSaveAsTitle = 1723;
constexpr int kTextDuplicateCodes = 1724;
// Device › Restore Backup.
constexpr int kTextRestoreTitle = 1725;
constexpr int kTextBackupKind = 1726;
constexpr int kTextBackupDate = 1727;
constexpr int kTextBackupUnit = 1728;
constexpr int kTextBackupMemory = 1729;
constexpr int kTextBackupPresets = 1730;
constexpr int kTextRestore = 1731;
constexpr int kTextNoBackups = 1732;
constexpr int kTextHelpTitle = 1720;
constexpr int kTextHelpBack = 1721;
constexpr int kTextHelpContents = 1722;
// The traffic log window, and the line for bytes the trace dropped.
constexpr int kTextTrafficTitle = 1740;
constexpr int kTextTrafficPause = 1742;
constexpr int kTextTrafficResume = 1743;
constexpr int kTextTrafficClear = 1744;
constexpr int kTextTrafficSave = 1745;
constexpr int kTextClose = 1746;
constexpr int kTextTrafficFilter = 1747;
constexpr int kTextBytesNotShown = 1748;  // "%d": the bytes
constexpr int kTextTrafficLines = 1749;   // "%d": the lines kept
constexpr int kTextTrafficPaused = 1750;
constexpr int kTextTrafficSaveTitle = 1751;
constexpr int kTextTrafficList = 1752;  // the list's accessible name
// Refused files and the backups taken before a load.
constexpr int kTextFileSize = 1790;     // "%1" bytes, "%2" the kind, "%3" its bytes
constexpr int kTextFileMark = 1791;     // "%1" the kind, "%2" offset, "%3" the mark
constexpr int kTextFileValue = 1792;    // "%1" the value's name, "%2" value, "%3" allowed
constexpr int kTextProgramSlot = 1793;  // "%1": 1..30
constexpr int kTextPresetSlot = 1794;   // "%1": 1..50
constexpr int kTextMoreFaults = 1795;   // "%1": how many more
constexpr int kTextNothingLoaded = 1796;
constexpr int kTextKindFile = 1797;
constexpr int kTextKindMemory = 1798;
constexpr int kTextKindEffect = 1799;
constexpr int kTextKindPanelPresets = 1800;
constexpr int kTextKindEditorPresets = 1801;
constexpr int kTextKindInfraredCodes = 1802;
constexpr int kTextKindSerialCodes = 1803;
constexpr int kTextKindDocument = 1804;
constexpr int kTextPresetsBackupKept = 1805;  // "%1": the backup's path
constexpr int kTextPresetsBackupFailed = 1806;
constexpr int kTextReadUnreliable = 1807;  // "%1": what was read (1808, 1809)
constexpr int kTextWhatPrograms = 1808;
constexpr int kTextWhatPresets = 1809;
// A change the unit did not confirm: what could and could not be known.
constexpr int kTextNotConfirmed = 1780;
constexpr int kTextPasswordFoundSet = 1781;
constexpr int kTextPasswordFoundNotSet = 1782;
constexpr int kTextPasswordMaybeSet = 1783;
constexpr int kTextUnlockFoundUnlocked = 1784;
constexpr int kTextUnlockMaybe = 1785;
constexpr int kTextAnswerUnreadable = 1786;
constexpr int kTextUnitOutOfRange = 1810;  // followed by the values
constexpr int kTextLogoNotShown = 1811;    // "%1": the characters
// Editing: the Edit menu, compare, the panel sent to the unit and read back.
constexpr int kTextUndo = 1851;
constexpr int kTextUndoStep = 1852;  // "%1": the step's name
constexpr int kTextRedo = 1853;
constexpr int kTextRedoStep = 1854;  // "%1": the step's name
constexpr int kTextRemember = 1855;
constexpr int kTextCompare = 1856;
constexpr int kTextCompareStep = 1859;
constexpr int kTextSendPanelTitle = 1862;
constexpr int kTextSendPanelIntro = 1863;
constexpr int kTextNoDifferences = 1864;
constexpr int kTextColumnSetting = 1865;
constexpr int kTextColumnUnit = 1866;
constexpr int kTextColumnPanel = 1867;
constexpr int kTextSend = 1868;
constexpr int kTextSending = 1869;        // "%1": the setting
constexpr int kTextSendCancelled = 1870;  // "%1" sent, "%2" of all
constexpr int kTextSendFailed = 1871;     // "%1": the setting, "%2": what the unit did
constexpr int kTextSendDone = 1872;
constexpr int kTextLockedNotSent = 1873;  // "%1": the settings
constexpr int kTextConnectQuestion = 1874;
constexpr int kTextTakeUnit = 1875;
constexpr int kTextSendToUnit = 1876;
constexpr int kTextReadQuestion = 1877;
constexpr int kTextLocked = 1878;  // "%1": the setting, "%2": the lock item
constexpr int kTextEffectFileStep = 1879;
constexpr int kTextReadingUnit = 1880;
constexpr int kTextSendPanelNote = 1881;
// What went through, in the box that says so; "%1": the file's path.
constexpr int kTextMemorySaved = 1820;
constexpr int kTextMemoryLoaded = 1821;
constexpr int kTextPresetsSaved = 1822;
constexpr int kTextPresetsLoaded = 1823;
constexpr int kTextInfraredSent = 1824;
constexpr int kTextSerialSent = 1825;
constexpr int kTextInfraredSaved = 1826;
constexpr int kTextSerialSaved = 1827;
constexpr int kTextPasswordChanged = 1828;
// The caption's mark of a start against the demo unit.
constexpr int kTextDemoCaption = 1829;
// Program steps of the history.
constexpr int kTextRecallProgramStep = 1890;
constexpr int kTextDeleteProgramStep = 1891;
constexpr int kTextProgramNotRead = 1892;
// A device server's connection went away: "%1" its address, "%2" why.
constexpr int kTextNetworkPortWentAway = 1787;
// A document opened while connected: the unit is left alone until the user
// says what is to happen.
constexpr int kTextOpenWhileConnected = 1950;
constexpr int kTextSendDocument = 1951;
constexpr int kTextKeepUnit = 1952;
// What a connect or a read could not take from the unit.
constexpr int kTextConnectedNotRead = 1953;  // "%1": the parts
constexpr int kTextPartSettings = 1954;
constexpr int kTextPartPrograms = 1955;
constexpr int kTextPartPresets = 1956;
constexpr int kTextPartsSeparator = 1957;
constexpr int kTextConnectNotRead = 1958;  // "%1": a line per part
constexpr int kTextReadNotRead = 1959;     // "%1": a line per part
constexpr int kTextPartFault = 1960;       // "%1": the part, "%2": why
constexpr int kTextFaultNoReply = 1961;
constexpr int kTextFaultGarbled = 1962;
constexpr int kTextFaultTooSlow = 1971;
constexpr int kTextFaultInterrupted = 1972;
constexpr int kTextFaultPortLost = 1973;
constexpr int kTextFaultServerClosed = 1974;
constexpr int kTextFaultDisagreed = 1975;
// "%1": why, "%2": the failure's own text.
constexpr int kTextFaultAndText = 1977;
// The program's setting that checks every read from the unit (a menu item,
// with its key).
constexpr int kTextVerifyReads = 1976;
// Asked before a change that rests on what was not read.
constexpr int kTextSendUnknownQuestion = 1963;
constexpr int kTextStoreUnknownQuestion = 1964;
constexpr int kTextEraseUnknownQuestion = 1965;
constexpr int kTextCancelConnect = 1967;
constexpr int kTextConnectCancelled = 1968;
// The panel's hint while it shows no unit.
constexpr int kTextNotConnectedHint = 1969;
constexpr int kTextNotReadHint = 1970;

// Hands the program's string table (both languages, GBK) to Senlink. Once,
// before any text is loaded.
void registerTexts();

// Text n (1100..1559) in the current language.
std::string loadText(int n);
// Text n in the given language, whatever ver_lang says.
std::string textIn(int n, bool english);

// The program's language: texts, names and messages follow it. Also tells
// Senlink (ver_lang), whose own tables follow ver_lang.
void setEnglish(bool english);
bool isEnglish();

}  // namespace melkaron
