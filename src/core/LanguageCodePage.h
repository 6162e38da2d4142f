// The code page of the interface language's texts: -1 until a language sets one (932 for
// Japanese, 936 for Chinese, 1252 for the Western languages). Texts that dialog templates
// supply in another page are decoded again with it.
#pragma once

int GetLanguageCodePage();
void SetLanguageCodePage(int codePage);
