# The main window, UIManager and their assembly.
