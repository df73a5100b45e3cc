// The text table: one row per key, one column per language, English first.
#include "tray/texts.hpp"

#include <array>
#include <cstddef>

namespace zoplin::tray::menu {
namespace {

// Finds menu texts in a compile-time table with two linear scans: tr walks the rows for the key,
// and language_column turns the language's name into a column of the row found. The two tables are
// tied by position alone, so the n-th text of a row belongs to the n-th name in kLanguages.
// Nothing here changes at run time, so lookups need no set-up and no lock.
constexpr std::array<std::string_view, 7> kLanguages = {"english", "chinese", "japanese", "korean",
                                                        "french",  "spanish", "german"};

struct Row {
  std::string_view key;
  // In the order of kLanguages. A row with too few texts still compiles: its last columns become
  // empty views, which tr would return instead of the English text.
  std::array<std::string_view, 7> texts;
};

// clang-format off
constexpr std::array<Row, 17> kTexts = {{
    {"dnd", {"Do Not Disturb", "勿扰模式", "集中モード", "방해 금지", "Ne pas déranger", "No molestar", "Nicht stören"}},
    {"dnd15", {"For 15 minutes", "15 分钟", "15分間", "15분 동안", "Pendant 15 min", "Durante 15 min", "Für 15 Minuten"}},
    {"dnd60", {"For 1 hour", "1 小时", "1時間", "1시간 동안", "Pendant 1 heure", "Durante 1 hora", "Für 1 Stunde"}},
    {"dndtom", {"Until tomorrow", "到明天", "明日まで", "내일까지", "Jusqu'à demain", "Hasta mañana", "Bis morgen"}},
    {"dndoff", {"Off", "关闭", "オフ", "해제", "Désactivé", "Desactivar", "Aus"}},
    {"position", {"Card position", "卡片位置", "カード位置", "카드 위치", "Position", "Posición", "Position"}},
    {"pos_br", {"Bottom right", "右下", "右下", "오른쪽 아래", "En bas à droite", "Abajo derecha", "Unten rechts"}},
    {"pos_bl", {"Bottom left", "左下", "左下", "왼쪽 아래", "En bas à gauche", "Abajo izquierda", "Unten links"}},
    {"pos_tr", {"Top right", "右上", "右上", "오른쪽 위", "En haut à droite", "Arriba derecha", "Oben rechts"}},
    {"pos_tl", {"Top left", "左上", "左上", "왼쪽 위", "En haut à gauche", "Arriba izquierda", "Oben links"}},
    {"display", {"Display", "显示器", "ディスプレイ", "디스플레이", "Écran", "Pantalla", "Bildschirm"}},
    {"domain", {"\U0001F4A1 Domain knowledge", "\U0001F4A1 领域知识", "\U0001F4A1 ドメイン知識", "\U0001F4A1 도메인 지식", "\U0001F4A1 Culture métier", "\U0001F4A1 Conocimiento de dominio", "\U0001F4A1 Fachwissen"}},
    {"news", {"\U0001F4F0 Daily news", "\U0001F4F0 每日新闻", "\U0001F4F0 今日のニュース", "\U0001F4F0 데일리 뉴스", "\U0001F4F0 Actus du jour", "\U0001F4F0 Noticias diarias", "\U0001F4F0 Tagesnews"}},
    {"lang", {"\U0001F4DA Language learning", "\U0001F4DA 语言学习", "\U0001F4DA 語学学習", "\U0001F4DA 언어 학습", "\U0001F4DA Apprentissage des langues", "\U0001F4DA Aprendizaje de idiomas", "\U0001F4DA Sprachenlernen"}},
    {"stats", {"Stats", "统计", "統計", "통계", "Statistiques", "Estadísticas", "Statistiken"}},
    {"settings", {"Settings", "设置", "設定", "설정", "Réglages", "Ajustes", "Einstellungen"}},
    {"quit", {"Quit Zoplin", "退出 Zoplin", "Zoplin を終了", "Zoplin 종료", "Quitter Zoplin", "Salir de Zoplin", "Zoplin beenden"}},
}};
// clang-format on

std::size_t language_column(std::string_view language) {
  // "korean" gives 3, so the row "dndoff" answers with its fourth text.
  for (std::size_t i = 0; i < kLanguages.size(); ++i)
    if (kLanguages[i] == language) return i;
  // Column 0 is English, so "italian" or an empty name still yields an index inside the row.
  return 0;
}

}  // namespace

std::string_view tr(std::string_view language, std::string_view key) {
  // The language is resolved only once a row matches; were a key listed twice, the first row would
  // win.
  for (const auto& row : kTexts)
    if (row.key == key) return row.texts[language_column(language)];
  // This view has size 0 and null data, so callers should test it with empty() and not hand data()
  // to a C function.
  return {};
}

}  // namespace zoplin::tray::menu
