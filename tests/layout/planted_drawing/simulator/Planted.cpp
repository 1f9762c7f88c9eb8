// A file for the screen drawing check to find (tests/layout/screen_drawing.cmake): code below ui/
// that draws. Never built. The brackets and semicolons before the call must not hide it.
namespace kestrune {

void planted(App& app, const int (&rows)[2]) {
  const char* kWords[] = {"a;b", "[c]"};
  app.screen.locate(rows[0], 1);
}

}  // namespace kestrune
