// Resource identifiers of the quenora executable.
#define IDI_APP_ICON 101
