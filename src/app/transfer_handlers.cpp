// The transfer button's handlers. The transfer worker replaces these bodies.
#include "app/main_window.h"

void TForm1::Button1Click() {}

void TForm1::FormActivate() {}
