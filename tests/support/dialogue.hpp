// Test support: the dialogue's own lines, as the console shows them in UTF-8.
#pragma once

#include <string>

namespace emap::test {

inline const std::string banner =
    " +++++++++++++++++++++++++++++++++++++++++++++++++++++++\n"
    " このプログラムはAQRST、ASTT,AQRS,ST電位(0,40,80,120,160,\n"
    " 200,240,280), R波高の計測マップ表示などを行うものです。\n"
    " 動かす前に.dat と.id がドライブd:のフォルダ\\data\\mapに\n"
    " あることを確認してください。\n"
    " +++++++++++++++++++++++++++++++++++++++++++++++++++++++\n";
inline const std::string name_prompt = " データファイル名をいれてください。 (xxx.ds):\n";
inline const std::string closing_prompt = " 次のデータの処理をしますか？ yes or no (1/0)  :\n";

}  // namespace emap::test
