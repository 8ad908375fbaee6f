/*
 * Holds the program's text table, where each row pairs a Chinese and an English text under one
 * number, and hands it to Senlink, which looks texts up by number: the Chinese text at the row's
 * id, the English one at id + 1000. registerTexts converts every text to GBK once and keeps the
 * bytes in a static Table, because Senlink keeps pointers into them. loadText fetches a text
 * through Senlink by the number for the current language and converts it back from GBK. textIn
 * reads the UTF-8 rows directly, for either language, without Senlink. setEnglish sets the flag
 * loadText follows and also sets ver_lang.
 */
#include "melkaron/core/texts.h"

#include <atomic>
#include <iterator>
#include <vector>

#include "melkaron/core/gbk.h"
#include "senlink/senlink.h"

namespace melkaron {

namespace {

// One row gives two table entries, at id and id + 1000. A row whose id equals another row's id +
// 1000 would therefore give two entries the same number.
struct TextRow {
    int id;  // the Chinese number; the English text has id + 1000
    // UTF-8. registerTexts passes it through toGbk.
    const char* chinese;
    // Also UTF-8 and also passed through toGbk, so it too may only hold characters GBK has.
    const char* english;
};

// Kept as UTF-8 so it can be read and checked; registerTexts() hands Senlink
// the GBK form, so every character must be one GBK has. Spellings and
// trailing blanks are the unit's own, but for four English misspellings
// nothing relies on ("Inhance", "Audion_speed", "Passwork", and "Banlance"
// on the panel) and three English texts that told a user nothing or nothing
// right (1100 "OK", 1204 "IME", 1252).
constexpr TextRow kTexts[] = {
    {1100, "操作成功!", "The operation succeeded."},
    {1101, "未连机!", "Please connect first."},
    {1102, "设备未响应!", "No respond."},
    {1103, "错误设备命令!", "Wrong command."},
    {1104, "错误设备命令!", "Wrong command."},
    {1105, "请先选择一个程式.", "Please select a program first."},
    {1106, "在当前位置程式已经存在，覆盖吗？", "Overwritten?"},
    {1107, "警告", "Warning"},
    {1108, "存储程式失败.", "Failed to store program."},
    {1109, "Melkaron", "Melkaron"},
    {1110, "删除程式失败.", "Failed to delete pragrom."},
    {1111, "更新程式失败.", "Failed to refresh program."},
    {1112, "连机后读取设备程式出错.", "Failed to read from device."},
    {1113, "删除所有程式？", "Delete all program?"},
    {1114, "删除所有程式失败!", "Failed to delete all program. "},
    {1115, "尝试发送当前值到设备失败.", "Fail to send data to device."},
    {1116, "密码错误.", "Wrong password."},
    {1150, "错误", "Error"},
    {1151, "连机(&L)", "Connect"},
    {1152, "上传程式", "ReadFromDevice"},
    {1153, "下载程式", "WriteToDevice"},
    {1154, "连接", "Connect"},
    {1155, "调用程式", "Upload"},
    {1156, "存储程式", "Download"},
    {1157, "删除程式", "Delete"},
    {1158, "全部删除", "Delete All"},
    {1159, "更新程式", "Refresh"},
    {1160, "退出", "Exit"},
    {1161, "程式序号", "Program"},
    {1162, "程式名称", "Name"},
    {1163, "程式管理", "Program"},
    {1164, "确定(&Y)", "OK"},
    {1165, "关于", "About"},
    {1166, "加锁", "Lock"},
    {1167, "密码确认", "Confirm"},
    {1168, "解锁", "Unlock"},
    {1169, "密码(英文字符或数字)", "Password"},
    {1170, "取消(&C)", "Cancel"},
    {1171, "串口设置", "RS232 Setting"},
    {1172, "端口号", "RS232 port"},
    {1173, "速率", "RS232 baud rate"},
    {1174, "存储程式", "Store program"},
    {1175, "程式号:%d", "memory :%d"},
    {1176, "效果参数", "Effect Parameter"},
    {1177, "效果值", "Effect Value"},
    {1178, "程式序号", "Program NO."},
    {1179, "程式名称", "Program Name"},
    {1180, "回声&混响", "ECHO&REV"},
    {1181, "回声", "ECHO"},
    {1182, "混响", "REV"},
    {1183, "回声 %d%%", "ECHO %d%%"},
    {1184, "混响 %d%%", "REV %d%%"},
    {1189, "麦克风音量", "Volume"},
    {1190, "麦克风参数", "Parameter"},
    {1191, "麦克风程式", "Program"},
    {1192, "反馈抑制", "Feedback"},
    {1193, "麦克风", "MIC"},
    {1194, "音乐音量", "Volume"},
    {1195, "音乐参数", "Parameter"},
    {1196, "音乐程式", "Program"},
    {1197, "音乐变调", "Pitch"},
    {1198, "音乐", "MUSIC"},
    {1199, "演唱超低音音量", "Sing Subwoofer"},
    {1200, "热舞超低音音量", "DISC Subwoofer"},
    {1201, "操作模式", "Operation"},
    {1202, "自动", "Auto"},
    {1203, "手动", "Manual"},
    {1204, "输入法", "Input method"},
    {1205, "英语", "English"},
    {1207, "不能打开文件!", "Can't open file!"},
    {1208, "效果参数", "Effect"},
    {1209, "自动上锁", "AUTO LOCK"},
    {1211, "激励", "Enhance"},
    {1212, "激励门限", "Threshold"},
    {1213, "激励度", "Intensity"},
    {1214, "压限", "Limit"},
    {1215, "上冲时间", "Attack"},
    {1216, "释放时间", "Release"},
    {1250, "打开文件", "OpenFile"},
    {1251, "保存文件", "SaveFile"},
    {1252, "此操作将覆盖程式，继续吗？",
     "This overwrites the programs stored in the unit. Continue?"},
    {1253, "中置", "MIC Center"},
    {1254, "中置音量", "Center FineGain"},
    {1255, "中置高音", "MicCenter Treble"},
    {1256, "中置低音", "MicCenter Bass"},
    {1257, "遥控选择", "Remote_input"},
    {1258, "程式调用选择", "Remote_recall"},
    {1259, "音频转换", "Audio_speed"},
    {1260, "开机效果", "Effect_iniMD"},
    {1261, "红外线", "IrDA"},
    {1262, "外部线控", "Line"},
    {1263, "预设", "Preset"},
    {1264, "用户", "Custom"},
    {1265, "渐进", "Gradually"},
    {1266, "立即", "Immediately "},
    {1267, "自动保存", "Auto Save"},
    {1268, "预设初始", "Preset Value"},
    {1269, "初始音量", "Init volume"},
    {1270, "最大音量", "Max volume"},
    {1271, "常规设置", "Setup"},
    {1272, "调用开机效果", "Load Effect_MD"},
    {1273, "存储开机效果", "Save Effect_MD"},
    {1300, "密码不匹配!", "Password is wrong!"},
    {1301, "解锁成功!", "Unlock success!"},
    {1302, "加锁成功!", "Lock success!"},
    {1304, "更改商标", "Logo"},
    {1305, "尝试发送加锁类型失败！", "Try to send lock type command fail!"},
    {1500, "效果预置", "Effect Presets"},
    {1501, "打开文件(&F)", "&File Load"},
    {1502, "保存文件(&S)", "File &Save"},
    {1503, "退出(&E)", "&Exit"},
    {1504, "上传参数(&L)", "&Load"},
    {1505, "预置效果1", "Default Effect 1 "},
    {1506, "预置效果2", "Default Effect 2"},
    {1507, "预置效果3", "Default Effect 3"},
    {1508, "预置效果4", "Default Effect 4"},
    {1509, "预置效果5", "Default Effect 5"},
    {1510, "预置效果%d", "Default Eff%d"},
    {1511, "未知预置效果文件格式!", "Unknown preset file format ! "},
    {1512, "重命名(&R)", "&Rename"},
    {1513, "回声", "ECHO"},
    {1514, "混响", "REVERB"},
    {1515, "效果比例", "Ratio"},
    {1516, "低频", "EQ_L"},
    {1517, "中频", "EQ_M"},
    {1518, "高频", "EQ_H"},
    {1519, "频率", "Freq"},
    {1520, "增益", "Gain"},
    {1521, "下载参数(&D)", "Download"},
    {1522, "更新预置效果参数成功！请重启设备！",
     "Success to download preset effect value.Please restart device."},
    {1523, "效果预置", "Preset"},
    {1524, "系统设置", "System Config"},
    {1525, "按键", "Button"},
    {1526, "编码(十六进制)", "Code"},
    {1527, "码", "Code"},
    {1528, "更改", "Change"},
    {1529, "装载配置文件", "LoadFile"},
    {1530, "存储配置文件", "SaveFile"},
    {1531, "更新编码", "Change"},
    {1533, "红外线编码", "IRDA"},
    {1534, "扩展串口通讯协议", "RS232"},
    {1535, "设备显示商标", "Change Logo"},
    {1536, "第一行(20字符)", "First Line(20 Char)"},
    {1537, "第二行(20字符)", "Second Line(20 char)"},
    {1538, "更改商标", "Change"},
    {1542, "读取商标", "Read"},
    {1543, "读取失败!", "Read logo fail!"},
    {1544, "编码协议：根据标准红外线协议编码", "IRDA:base on standard IRDA protocol."},
    {1545, "系统管理员密码", "System manage password"},
    {1546, "旧密码", "Old password"},
    {1547, "新密码", "New password"},
    {1548, "确认新密码", "Config password"},
    {1549, "设置密码", "Modify"},
    {1550, "操作失败!", "Operation fail!"},
    {1557, "话筒高通", "MIC HPF"},
    {1558, "音乐高通", "MUSIC HPF"},
    {1559, "中置效果音量", "CENTER EffVol"},
    // Our own additions, outside the range of the unit's texts.
    {kTextPortDevice, "端口设备", "Port device"},
    {kTextEchoKind, "回声类型", "Echo kind"},
    {kTextReverbKind, "混响类型", "Reverb kind"},
    {kTextEffectValue, "效果参数值", "Effect parameter value"},
    {kTextDefaultEffect, "预置效果%d", "Default effect %d"},
    {kTextKeyUp, "升调", "Key up (sharp)"},
    {kTextKeyNatural, "原调", "Original key"},
    {kTextKeyDown, "降调", "Key down (flat)"},
    {kTextProgramList, "程式列表", "Program list"},
    {kTextTypeHint, "%1（输入数值后按回车键）", "%1 (type a value and press Enter)"},
    {kTextSpinHint, "%1：上下调节", "%1: step up or down"},
    {kTextUserTab, "用户", "USER"},
    {kTextPresetTab, "预置", "Preset"},
    {kTextNotConnected, "未连接", "Not connected"},
    {kTextConnected, "已连接", "Connected"},
    {kTextNotAnswering, "设备未响应", "Unit not answering"},
    {kTextPortLost, "端口已断开", "Port lost"},
    {kTextPanelLocked, "前面板已加锁", "Front panel locked"},
    {kTextPanelUnlocked, "前面板未加锁", "Front panel unlocked"},
    {kTextDemoUnit, "演示设备", "Demo unit"},
    {kTextPortClosed, "端口未打开", "port not open"},
    {kTextSaveChanges, "%1 有未保存的更改。是否保存？", "%1 has unsaved changes. Save them?"},
    {kTextUnitStoppedAnswering,
     "设备停止响应。\r\n请检查串口线是否插好、设备电源是否打开、所选端口是否正确（设备 → "
     "串口设置）。\r\n"
     "面板上的数值都保留着，可以离线继续编辑。",
     "The unit stopped answering.\r\nCheck that the cable is plugged in, that the unit is "
     "switched on, and that the right port is chosen (Device → RS232).\r\nThe panel keeps its "
     "values; you can go on editing them offline."},
    {kTextPortWentAway,
     "端口 %1 已断开（%2）。\r\n插回后程序会自动重新打开该端口，然后请选择“设备 → 连接”。",
     "The port %1 went away (%2).\r\nWhen it is back, Melkaron opens it again by itself; then "
     "choose Device → Connect."},
    {kTextPortBack, "端口 %1 已重新打开", "Port %1 is back"},
    {kTextPortNotOpen, "端口 %1 没有打开。\r\n请在“设备 → 串口设置”中选择设备所连接的端口。",
     "The port %1 is not open.\r\nChoose the port the unit is connected to in Device → RS232."},
    {kTextUnitDidNotAnswer,
     "设备在 %1 上没有响应。\r\n请检查串口线、设备电源以及所选端口是否正确。",
     "The unit did not answer on %1.\r\nCheck the cable, that the unit is switched on, and that "
     "this is the port it is connected to."},
    {kTextWaitingForPort, "等待端口恢复", "waiting for the port"},
    {kTextBackupKept, "载入前设备中的程式已备份到：\r\n%1",
     "The programs the unit held before are kept in:\r\n%1"},
    {kTextBackupFailed, "无法备份设备中的程式，未载入任何内容。",
     "The unit's programs could not be backed up first, so nothing was loaded."},
    {kTextSaveEffect, "保存效果", "Save Effect"},
    {kTextLoadEffect, "载入效果", "Load Effect"},
    {kTextProgramEmpty, "该程式位置为空（或设备未响应）。",
     "This program slot is empty (or the unit did not answer)."},
    {kTextConfigTitle, "配置", "Configuration"},
    {kTextConfigMic, "麦克风", "Mic"},
    {kTextConfigMusic, "音乐", "Music"},
    {kTextConfigSub, "超低音", "Sub"},
    {kTextConfigModel, "机型", "Model"},
    {kTextConfigApply, "应用(&A)", "&Apply"},
    {kTextConfigExciter, "激励器", "Exciter"},
    {kTextPresetName, "预置效果名称", "Preset name"},
    {kTextPresetNameHint, "输入新名称后按“重命名”（最多20个字符，一个汉字占两个字符）",
     "Type a new name and press Rename (at most 20 characters)"},
    {kTextFileNotWritten, "文件未能写入!", "The file could not be written."},
    {kTextReceiveError, "Receive Error", "Receive Error"},
    {kTextErrorCaption, "Error", "Error"},
    {kTextCantOpenFile, "Can't open file.", "Can't open file."},
    {kTextLogoChanged, "商标更改成功", "商标更改成功"},
    {kTextLogoNotChanged, "商标更改失败", "商标更改失败"},
    {kTextIrdaPage, "红外线遥控编码", "IRDA"},
    {kTextConfigPage, "系统配置", "Config"},
    {kTextEnterPassword, "请输入密码", "Please enter the password"},
    {kTextUpdate, "Update", "Update"},
    {kTextBaudRate, "波特率", "Baud rate"},
    {kTextChecksum, "校验和 (31 + 键码)", "Checksum (31 + key code)"},
    {kTextFrameFormat, "通讯帧格式", "Frame format"},
    {kTextFrameHeader, "帧头", "Header"},
    {kTextFrameTrailer, "帧尾", "Trailer"},
    {kTextRequest, "请求", "Request"},
    {kTextResponse, "应答", "Response"},
    {kTextCommandByte, "命令", "Command"},
    {kTextKeyCode, "键码", "Key code"},
    {kTextChecksumByte, "校验", "Checksum"},
    {kTextUserCodeComplement, "用户码反码", "User code complement"},
    {kTextNameTooLong, "请输入不超过 %1 个字符。", "Please enter no more than %1 characters."},
    {kTextLockPrompt, "选择要锁定的前面板功能，并输入密码（最多4个英文字母或数字）。",
     "Choose what to lock on the unit's front panel and enter a password (at most 4 letters or "
     "digits)."},
    {kTextConfirmPrompt, "请再输入一次密码。", "Enter the password once more."},
    {kTextUnlockPrompt, "请输入加锁时使用的密码。",
     "Enter the password the front panel was locked with."},
    {kTextLockBitFirst + 0, "MICVOL – 麦克风音量和效果音量",
     "MICVOL – microphone and effect volume"},
    {kTextLockBitFirst + 1, "MICPARA – 麦克风参数", "MICPARA – microphone parameters"},
    {kTextLockBitFirst + 2, "MICPROG – 程式", "MICPROG – programs"},
    {kTextLockBitFirst + 3, "MICFDBK – 反馈抑制", "MICFDBK – feedback suppression"},
    {kTextLockBitFirst + 4, "MICEFFECT – 回声、混响和麦克风均衡",
     "MICEFFECT – echo, reverb and microphone EQ"},
    {kTextLockBitFirst + 5, "MUSVOL – 音乐音量和超低音音量", "MUSVOL – music and subwoofer volume"},
    {kTextLockBitFirst + 6, "MUSPARA – 音乐均衡、分频、延时和平衡",
     "MUSPARA – music EQ, crossover, delay and balance"},
    {kTextLockBitFirst + 7, "MUSPROG – 音乐程式", "MUSPROG – music programs"},
    {kTextLockBitFirst + 8, "MUSPITCH – 音乐变调", "MUSPITCH – key (pitch)"},
    {kTextPasswordHint, "英文字母或数字，最多4个", "Letters or digits, at most 4"},
    {kTextConnectPrompt, "选择设备型号，然后按“连机”。",
     "Choose the unit's model, then press Connect."},
    {kTextConnecting, "正在连接", "Connecting"},
    {kTextWrongUnlockPassword, "操作失败!\r\n密码错误：设备没有接受这个密码，前面板仍然加锁。",
     "Operation fail!\r\nWrong password: the unit did not accept it, and its front panel stays "
     "locked."},
    {kTextEmptyPassword, "请输入密码（最多4个英文字母或数字）。",
     "Please enter the password (at most 4 letters or digits)."},
    {kTextOpenTitle, "打开", "Open"},
    {kTextSaveAsTitle, "另存为", "Save As"},
    {kTextDuplicateCodes, "\r\n以下编码重复，请重设:\r\n",
     "\r\nThese codes are used more than once; please set them again:\r\n"},
    {kTextRestoreTitle, "恢复备份", "Restore Backup"},
    {kTextBackupKind, "类型", "Kind"},
    {kTextBackupDate, "日期", "Date"},
    {kTextBackupUnit, "设备", "Unit"},
    {kTextBackupMemory, "设备程式", "Unit programs"},
    {kTextBackupPresets, "效果预置", "Effect presets"},
    {kTextRestore, "恢复(&R)", "&Restore"},
    {kTextNoBackups,
     "还没有备份。每次把程式文件或预置文件载入设备之前，程序都会先备份设备中的内容。",
     "No backups yet. Before each load of a memory or presets file into the unit, Melkaron keeps "
     "a backup of what the unit held."},
    {kTextNotOnUnit, "面板数值尚未发送到设备", "Panel not yet sent to the unit"},
    {kTextHelpTitle, "Melkaron 帮助", "Melkaron Help"},
    {kTextHelpBack, "后退", "Back"},
    {kTextHelpContents, "目录", "Contents"},
    {kTextTrafficTitle, "通讯记录", "Traffic Log"},
    {kTextTrafficPause, "暂停(&P)", "&Pause"},
    {kTextTrafficResume, "继续(&R)", "&Resume"},
    {kTextTrafficClear, "清除(&C)", "&Clear"},
    {kTextTrafficSave, "保存(&S)…", "&Save…"},
    {kTextClose, "关闭", "Close"},
    {kTextTrafficFilter, "文本文件 (*.txt)", "Text files (*.txt)"},
    {kTextBytesNotShown, "… %d 字节未显示", "… %d bytes not shown"},
    {kTextNotConfirmed, "设备未确认：该操作可能已执行，也可能未执行。",
     "The unit did not confirm: the change may or may not have been made."},
    {kTextPasswordFoundSet, "设备未确认修改，但用新密码检查发现新密码已生效。",
     "The unit did not confirm the change, but a check with the new password found it set."},
    {kTextPasswordFoundNotSet, "设备未确认修改；用新密码检查发现新密码未生效。",
     "The unit did not confirm the change, and a check with the new password found it not set."},
    {kTextPasswordMaybeSet, "设备未确认：新密码可能已设置，也可能未设置。",
     "The unit did not confirm: the new password may or may not be set."},
    {kTextUnlockFoundUnlocked, "设备未确认解锁，但其状态显示面板已解锁。",
     "The unit did not confirm the unlock, but its state shows the panel unlocked."},
    {kTextUnlockMaybe, "设备未确认：面板可能已解锁，也可能仍被锁定。",
     "The unit did not confirm: the panel may or may not be unlocked."},
    {kTextNetworkPortWentAway,
     "与设备服务器 %1 的连接已断开（%2）。\r\n服务器恢复后，请在“设备 → "
     "RS232”中重新选择该端口，然后连接。",
     "The connection to the device server %1 went away (%2).\r\nOnce the server is back, choose "
     "the port again in Device → RS232, then connect."},
    {kTextAnswerUnreadable, "设备的应答未收到或无法识别：密码既未被接受，也未被拒绝。",
     "The unit's answer did not come or could not be read: the password was neither accepted nor "
     "refused."},
    {kTextTrafficLines, "%d 行", "%d lines"},
    {kTextTrafficPaused, "已暂停", "paused"},
    {kTextTrafficSaveTitle, "保存通讯记录", "Save Traffic Log"},
    {kTextTrafficList, "发送和接收的字节", "Bytes sent and received"},
    {kTextFileSize, "文件有 %1 字节，而%2应有 %3 字节。", "The file has %1 bytes; %2 has %3."},
    {kTextFileMark, "这不是%1：偏移 %2 处应为“%3”。",
     "This is not %1: it lacks \"%3\" at offset %2."},
    {kTextFileValue, "%1 为 %2，允许的值：%3。", "%1 is %2; allowed: %3."},
    {kTextProgramSlot, "程式 %1", "Program %1"},
    {kTextPresetSlot, "预置效果 %1", "Preset %1"},
    {kTextMoreFaults, "……另有 %1 处。", "… and %1 more."},
    {kTextNothingLoaded, "未载入任何内容。", "Nothing was loaded."},
    {kTextKindFile, "此类文件", "a file of this kind"},
    {kTextKindMemory, "程式存储文件", "a memory file"},
    {kTextKindEffect, "效果文件", "an effect file"},
    {kTextKindPanelPresets, "效果预置文件", "an effect presets file"},
    {kTextKindEditorPresets, "效果编辑器的预置文件", "an effect editor presets file"},
    {kTextKindInfraredCodes, "红外线编码文件", "an infrared code file"},
    {kTextKindSerialCodes, "串口编码文件", "an RS232 code file"},
    {kTextKindDocument, "文档", "a document"},
    {kTextPresetsBackupKept, "载入前设备中的预置效果已备份到：\r\n%1",
     "The presets the unit held before are kept in:\r\n%1"},
    {kTextPresetsBackupFailed, "无法备份设备中的预置效果，未载入任何内容。",
     "The unit's presets could not be backed up first, so nothing was loaded."},
    {kTextReadUnreliable,
     "设备中的%1三次读取的结果互不相同，无法做出可靠的备份，因此未载入任何内容。",
     "The unit's %1 came back different in three reads, so no reliable backup could be made and "
     "nothing was loaded."},
    {kTextWhatPrograms, "程式", "programs"},
    {kTextWhatPresets, "预置效果", "presets"},
    {kTextLogoNotShown,
     "设备的显示屏无法显示这些字符：%"
     "1\r\n商标只能使用英文字母、数字、空格和常用符号。未发送任何内容。",
     "The unit's display cannot show these characters: %1\r\nA logo may use English letters, "
     "digits, spaces and the usual signs. Nothing was sent."},
    {kTextUnitOutOfRange, "设备报告的数值超出了范围，面板显示的是调整到范围内的值：",
     "The unit reported values outside their ranges; the panel shows them brought into range:"},
    {kTextUndo, "撤销(&U)", "&Undo"},
    {kTextUndoStep, "撤销 %1(&U)", "&Undo %1"},
    {kTextRedo, "重做(&R)", "&Redo"},
    {kTextRedoStep, "重做 %1(&R)", "&Redo %1"},
    {kTextRemember, "记住以便比较(&M)", "Re&member for Compare"},
    {kTextCompare, "比较(&C)", "&Compare"},
    {kTextCompareStep, "比较", "Compare"},
    {kTextSendPanelTitle, "发送面板到设备", "Send Panel to Unit"},
    {kTextSendPanelIntro, "面板与设备上次读取的值不同之处（发送后设备采用面板的值）：",
     "Where the panel differs from the values last read from the unit (sending makes the "
     "unit take the panel's):"},
    {kTextNoDifferences, "（没有不同）", "(no differences)"},
    {kTextColumnSetting, "设置", "Setting"},
    {kTextColumnUnit, "设备", "Unit"},
    {kTextColumnPanel, "面板", "Panel"},
    {kTextSend, "发送(&S)", "&Send"},
    {kTextSending, "正在发送：%1", "Sending: %1"},
    {kTextSendCancelled, "已取消：已发送 %1 项，共 %2 项；其余未发送。",
     "Cancelled: %1 of %2 settings were sent; the rest were not."},
    {kTextSendFailed, "发送“%1”失败：%2\r\n其余设置未发送。",
     "Sending \"%1\" failed: %2\r\nThe remaining settings were not sent."},
    {kTextSendDone, "面板已发送到设备。", "The panel was sent to the unit."},
    {kTextLockedNotSent, "以下设置已锁定，未发送：%1",
     "These settings are locked and were not sent: %1"},
    {kTextConnectQuestion, "已连接设备，但面板上有未保存的更改。\r\n保留哪一方的设置？",
     "The unit is connected, but the panel has unsaved changes.\r\nWhich settings are to stay?"},
    {kTextTakeUnit, "采用设备的设置", "Take the unit's settings"},
    {kTextSendToUnit, "将面板发送到设备", "Send the panel to the unit"},
    {kTextReadQuestion, "面板上有尚未发送到设备的数值，从设备读取将替换它们。继续吗？",
     "The panel holds values that are not on the unit; reading from the unit replaces them. "
     "Go on?"},
    {kTextLocked, "“%1”已锁定（%2），未作更改。", "\"%1\" is locked (%2); nothing was changed."},
    {kTextEffectFileStep, "载入效果", "Load Effect"},
    {kTextReadingUnit, "读取设备", "Reading the unit"},
    {kTextSendPanelNote, "锁定的设置不发送。", "Locked settings are not sent."},
    {kTextOpenWhileConnected,
     "文档已在面板上打开，设备仍保持其自身的设置。\r\n要将文档发送到设备吗？",
     "The document is open on the panel; the unit still holds its own settings.\r\nSend the "
     "document to the unit?"},
    {kTextSendDocument, "将文档发送到设备", "Send the document to the unit"},
    {kTextKeepUnit, "保持设备不变", "Keep the unit as it is"},
    {kTextConnectedNotRead, "已连接 — 未读取%1", "Connected — %1 not read"},
    {kTextPartSettings, "设置", "settings"},
    {kTextPartPrograms, "程式列表", "program list"},
    {kTextPartPresets, "预设效果", "presets"},
    {kTextPartsSeparator, "、", ", "},
    {kTextConnectNotRead,
     "已连接设备，但以下内容无法读取：\r\n%1\r\n面板未显示设备上的这些内容。请用“设备 → "
     "从设备读取”重试。",
     "Connected to the unit, but this could not be read from it:\r\n%1\r\nThe panel does "
     "not show the unit's values there. Choose Device → Read from Unit to try again."},
    {kTextReadNotRead, "以下内容无法从设备读取：\r\n%1\r\n面板上的这些内容保持不变。",
     "This could not be read from the unit:\r\n%1\r\nThe panel keeps what it showed there."},
    {kTextPartFault, "%1：%2", "%1: %2"},
    {kTextFaultNoReply, "设备没有应答", "the unit did not reply"},
    {kTextFaultGarbled, "应答无法识别（线路上有干扰？）",
     "its replies were garbled (noise on the line?)"},
    {kTextFaultTooSlow, "设备应答太慢，超过了等待时间", "the unit replied too late for the wait"},
    {kTextFaultInterrupted, "已中断", "interrupted"},
    {kTextFaultPortLost, "端口已断开", "the port went away"},
    {kTextFaultServerClosed, "设备服务器关闭了连接", "the device server closed the connection"},
    {kTextFaultDisagreed, "几次读取的结果各不相同，线路不可靠",
     "the reads gave different data, so the line is unreliable"},
    {kTextFaultAndText, "%1（%2）", "%1 (%2)"},
    {kTextVerifyReads, "校验从设备读取的数据（读取两次并比较）(&V)",
     "Check e&very read from the unit (read twice and compare)"},
    {kTextSendUnknownQuestion,
     "尚未读取设备的设置，面板上的数值可能不是设备的。\r\n发送会用面板的数值覆盖设备的设置。仍要"
     "发送吗？",
     "The unit's settings have not been read, so the panel may not show what the unit "
     "holds.\r\nSending overwrites the unit's settings with the panel's. Send anyway?"},
    {kTextStoreUnknownQuestion,
     "尚未读取设备的设置：程式将以面板上的数值存储，它们可能不是设备的。仍要存储吗？",
     "The unit's settings have not been read: the program is stored with the panel's values, "
     "which may not be the unit's. Store anyway?"},
    {kTextEraseUnknownQuestion, "尚未读取设备的程式列表，无法看到该位置存有什么。仍要删除吗？",
     "The unit's program list has not been read, so what this slot holds cannot be seen. "
     "Delete anyway?"},
    {kTextCancelConnect, "取消", "Cancel"},
    {kTextConnectCancelled, "连接已取消，设备已断开。面板保持原样。",
     "The connect was cancelled and the unit let go; the panel is as it was."},
    {kTextNotConnectedHint,
     "未连接设备。选择“设备 → 连接”读取设备的设置；端口（见下方状态栏）在“设备 → 串口设置”中选择。",
     "Not connected. Choose Device → Connect to read the unit's settings; the port (shown "
     "below) is chosen in Device → RS232."},
    {kTextNotReadHint, "设备的设置未能读取：面板显示的不是设备的数值。请选择“设备 → 从设备读取”。",
     "The unit's settings could not be read: the panel does not show the unit's values. "
     "Choose Device → Read from Unit."},
    {kTextMemorySaved, "设备中的程式已保存到：\r\n%1", "The unit's programs were saved to:\r\n%1"},
    {kTextMemoryLoaded, "设备现在保存的是以下文件中的程式：\r\n%1",
     "The unit now holds the programs of:\r\n%1"},
    {kTextPresetsSaved, "设备中的预置效果已保存到：\r\n%1",
     "The unit's effect presets were saved to:\r\n%1"},
    {kTextPresetsLoaded, "设备现在使用的是以下文件中的预置效果：\r\n%1",
     "The unit now holds the effect presets of:\r\n%1"},
    {kTextInfraredSent, "红外线遥控编码已发送到设备。",
     "The infrared remote control codes were sent to the unit."},
    {kTextSerialSent, "串口通讯编码已发送到设备。", "The RS232 codes were sent to the unit."},
    {kTextInfraredSaved, "红外线遥控编码已保存到：\r\n%1",
     "The infrared remote control codes were saved to:\r\n%1"},
    {kTextSerialSaved, "串口通讯编码已保存到：\r\n%1", "The RS232 codes were saved to:\r\n%1"},
    {kTextPasswordChanged, "系统管理员密码已修改。", "The administrator password was changed."},
    {kTextDemoCaption, "[演示设备]", "[demo unit]"},
    {kTextRecallProgramStep, "调用程式", "Recall Program"},
    {kTextDeleteProgramStep, "删除程式", "Delete Program"},
    {kTextProgramNotRead, "无法先从设备读出该程式，因此没有删除它（删除后将无法撤销）。",
     "The program could not be read from the unit first, so it was not deleted (Undo could "
     "not have brought it back)."},
};

// bytes holds two buffers per row, Chinese then English, so row i's texts are at 2i and 2i + 1.
// entries pairs each of these with its number.
struct Table {
    std::vector<Bytes> bytes;  // owns the GBK texts the entries point into
    // Handed to OrvelSetStringTable as one contiguous array, so its elements must not move once
    // handed over; registerTexts only fills it while it is empty.
    std::vector<OrvelString> entries;
};

// Read from any thread (a session's job names its steps). Chinese, as
// Senlink starts.
std::atomic<bool> g_english{false};

// Senlink keeps the pointers, so the table lives until the process ends.
Table& table() {
    // Constructed on the first call, with C++11's thread-safe initialisation of local statics, and
    // reached only through this function.
    static Table t;
    return t;
}

}  // namespace

// The GBK buffers and entries are built on the first call only. Any later call builds nothing and
// passes the same array to Senlink again.
void registerTexts() {
    Table& t = table();
    if (t.entries.empty()) {
        // The number of rows. The table ends up with twice as many entries, one per language.
        const int count = static_cast<int>(std::size(kTexts));
        // Reserved for both texts of every row, so neither vector reallocates while it is filled.
        t.bytes.reserve(2 * count);
        t.entries.reserve(2 * count);
        for (const TextRow& row : kTexts) {
            // Senlink reads them as C strings.
            t.bytes.push_back(toGbk(row.chinese));
            t.bytes.back().push_back(0);
            t.bytes.push_back(toGbk(row.english));
            t.bytes.back().push_back(0);
        }
        // Runs only after every buffer is in place, so the pointers taken here come from a bytes
        // vector that no longer grows.
        for (int i = 0; i < count; ++i) {
            // The Chinese entry takes the row's own number: row 1101 gives entry 1101 here and
            // 2101 on the next line.
            t.entries.push_back({kTexts[i].id, charData(t.bytes[2 * i])});
            t.entries.push_back({kTexts[i].id + 1000, charData(t.bytes[2 * i + 1])});
        }
    }
    // Passes the whole array and its size, converted to int, on every call, including calls where
    // nothing was rebuilt.
    OrvelSetStringTable(t.entries.data(), static_cast<int>(t.entries.size()));
}

// n is the row's own number. In English, 1000 is added, so loadText(1101) asks Senlink for 2101.
// The result depends on what registerTexts last handed over; the language comes from the atomic
// flag, not from ver_lang.
std::string loadText(int n) {
    // The loader's buffer is shared: convert before anything else loads.
    return fromGbk(OrvelLoadRCStr((isEnglish() ? 1000 : 0) + n));
}

std::string textIn(int n, bool english) {
    // A linear search through the UTF-8 rows. If two rows share an id, the first one wins. It
    // needs neither registerTexts nor the language flag.
    for (const TextRow& row : kTexts) {
        if (row.id == n) return english ? row.english : row.chinese;
    }
    // An unknown number gives an empty string in both languages.
    return std::string();
}

void setEnglish(bool english) {
    // The flag is atomic so loadText and isEnglish can read it from any thread. ver_lang is set
    // separately, just after it.
    g_english.store(english);
    // ver_lang is given the matching APPLANG value; nothing in this file reads it.
    ver_lang = english ? APPLANG_ENGLISH : APPLANG_CHINESE;
}

// An atomic load, so any thread can ask which language loadText uses.
bool isEnglish() { return g_english.load(); }

}  // namespace melkaron
