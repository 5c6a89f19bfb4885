// Renders the screens offscreen, in chosen states, to PNG files.
//   lumaveil-gallery OUTPUT_DIR [--locale TAG] [SCENE ...]
int main() { return 0; }
