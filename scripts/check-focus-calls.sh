#!/usr/bin/env bash
# Fails when a source file moves the keyboard focus itself, with setFocus(,
# outside the one rule of src/design_system/ZelmorFocus*.cpp. A move the user
# did not make (a card, a page or a field that takes the focus as it shows, a
# return after something closed, a command) goes through that rule
# (focusOnCommand, giveFocusBack after mayGiveFocusBack,
# moveFocusInReadingOrder), which keeps the keys from a control out of sight.
# Allowed without a word: a control's own handler of the user's press putting
# the focus on itself or on a child it holds (a mousePressEvent, a
# keyPressEvent, a focusInEvent calling setFocus( or m_child->setFocus().
# Every other call is listed below by file and function, with its reason; an
# entry that matches no call fails too, so that the list stays true.
set -euo pipefail
cd "$(dirname "$0")/.."

# file | function | reason
allowed='
src/design_system/ZelmorMenuPanel.cpp|showEvent|a menu the user opened puts the keys in its own search field or list
src/design_system/ZelmorRowKeys.cpp|moveAmongRows|the user'"'"'s arrow key moves the focus to the row above or below
src/features/assistant/ui/AssistantConversationList.cpp|rebuild|the list made again keeps the focus on the row of the same conversation
src/features/automations/ui/AutomationEditor.cpp|present|the editor card the user opened puts the keys in its prompt field
src/features/automations/ui/AutomationEditor.cpp|keepFocus|the open card keeps the keys: focus that strays behind it comes back to its field
src/features/automations/ui/AutomationPickerPanels.cpp|AutomationRepositoryPanel|a picker the user opened puts the keys in its own search field
src/features/automations/ui/AutomationPickerPanels.cpp|rebuild|a picker list made again keeps the focus on the row of the same choice
src/features/automations/ui/AutomationPickerPanels.cpp|showEvent|a picker the user opened puts the keys in its own search field or tab
src/features/browser/ui/WorkspaceBrowserView.cpp|submitAddress|the address the user entered loads: the keys go on to its page
src/features/browser/ui/WorkspaceBrowserView.cpp|showDialog|a dialog the page opened puts the keys in its own field
src/features/browser/ui/WorkspaceBrowserView.cpp|showEvent|a new browser tab puts the keys in its own address field
src/features/composer/ui/ComposerAttachmentTrayView.cpp|rebuild|the tray made again keeps the focus on the same attachment
src/features/conversation/ui/QueuedMessageDock.cpp|startEditing|the user chose to edit a queued message: the keys go into its editor
src/features/pullrequests/ui/PrStatusRowView.cpp|setCurrentPlace|the user'"'"'s arrow key moves among the checks list'"'"'s own places
src/features/pullrequests/ui/PrWorkspaceView.cpp|beginEditingDescription|the user chose to edit the description: the keys go into its editor
src/features/pullrequests/ui/PrWorkspaceView.cpp|applyMarkdown|a formatting button the user pressed gives the keys back to the editor it formats
src/features/settings/ui/SettingsScreen.cpp|focusSelectedSection|settings the user opened put the keys on the section they show
src/features/shortcuts/ui/KeyboardShortcutsView.cpp|showEvent|the shortcuts sheet, a window of its own, puts the keys in its search field
src/features/shortcuts/ui/KeyboardShortcutsView.cpp|openRecorder|the recorder closes in the sheet'"'"'s own window: the keys go back to its search field
src/features/shortcuts/ui/ShortcutRecorderView.cpp|showEvent|the recorder the user opened takes the keys it records
src/features/signin/ui/OnboardingView.cpp|showEvent|the onboarding screen, alone in the window, puts the keys in its first field
src/features/signin/ui/SignInView.cpp|SignInView|the sign-in screen, alone in the window, puts the keys in its first field
src/features/signin/ui/SignInView.cpp|showEvent|the sign-in screen, alone in the window, puts the keys in its first field
src/features/signin/ui/TwoFactorView.cpp|showEvent|the two-factor screen, alone in the window, puts the keys in its code field
src/features/tasks/ui/CreateTaskModalOverlay.cpp|presentationChanged|the create-task card the user opened puts the keys in its first field
src/features/tasks/ui/CreateTaskModalOverlay.cpp|keepFocus|the open card keeps the keys: focus that strays behind it comes back to its first field
src/features/tasks/ui/TaskStartPanelView.cpp|TaskStartPanelView|a picker the user opened puts the keys in its own search field
src/features/tasks/ui/TaskStartPicker.cpp|present|a picker the user opened puts the keys in its own search field
src/features/workspace/ui/WorkspaceContainerView.cpp|refresh|settings the user opened take the keys when they show no section to put them on
src/features/workspace/ui/WorkspaceTabChip.cpp|beginRename|the rename the user asked for puts the keys in the chip'"'"'s own field
src/features/workspace/ui/WorkspaceTabChip.cpp|endRename|the chip'"'"'s own rename field, as it goes, gives the keys back to the chip
src/features/workspace/ui/WorkspaceTabChip.cpp|keyPressEvent|the user'"'"'s arrow key moves the focus among the strip'"'"'s chips
src/shell/CommandPaletteOverlay.cpp|keepFocus|the open palette keeps the keys: focus that strays behind it comes back to its search field
'

# Every call, with the function it stands in: file:line:function:call.
calls=$(find src -name '*.cpp' -o -name '*.h' | grep -v '^src/design_system/ZelmorFocus' | sort | xargs awk '
  FNR == 1 { fn = "" }
  {
    line = $0
    if (line ~ /^[ \t]*\/\//) next
    # Where a function starts: "Class::name(" at the start of a line, a free
    # function "type name(", or one defined in its class, "  type name(...)".
    if (match(line, /^[A-Za-z_][^;=]*[A-Za-z_0-9>]::~?[A-Za-z_0-9]+\(/) && line !~ /;[ \t]*$/) {
      head = substr(line, 1, RSTART + RLENGTH - 2); sub(/.*::/, "", head); fn = head
    } else if (match(line, /^[A-Za-z_][A-Za-z_0-9<>:*& ]*[ *&][A-Za-z_0-9]+\(/) && line !~ /;[ \t]*$/ \
               && line !~ /^(return|else|if|for|while|switch|case|namespace|using|typedef|template)[ (]/) {
      head = substr(line, 1, RSTART + RLENGTH - 2); sub(/.*[ *&]/, "", head); fn = head
    } else if (line ~ /^[ \t]+([A-Za-z_][A-Za-z_0-9<>:*&]*[ \t*&]+)+[A-Za-z_0-9]+\([^;]*\)[ \t]*(const)?[ \t]*(override|final)?[ \t]*\{?[ \t]*$/ \
               && line !~ /^[ \t]+(return|else|if|for|while|switch|case|new|delete)[ (]/) {
      head = line; sub(/\(.*/, "", head); sub(/.*[ \t*&]/, "", head); fn = head
    }
    if (line ~ /setFocus\(/) {
      call = line; gsub(/^[ \t]+/, "", call)
      print FILENAME ":" FNR ":" fn ":" call
    }
  }')

status=0
used=""
while IFS= read -r found; do
  [[ -z "$found" ]] && continue
  file=${found%%:*}
  rest=${found#*:}
  line=${rest%%:*}
  rest=${rest#*:}
  function=${rest%%:*}
  call=${rest#*:}
  # A control's own handler of a press or of its focus, on itself or a child it holds.
  if [[ "$function" =~ ^(mousePressEvent|mouseReleaseEvent|mouseDoubleClickEvent|keyPressEvent|focusInEvent)$ ]] \
    && [[ "$call" =~ ^(this->)?setFocus\( || "$call" =~ ^m_[A-Za-z0-9_]+-\>setFocus\( ]]; then
    continue
  fi
  if [[ "$allowed" == *$'\n'"$file|$function|"* ]]; then
    used+="$file|$function"$'\n'
    continue
  fi
  echo "$file:$line: setFocus( in $function outside the focus rule (design_system/ZelmorFocusReturn.h); go through it, or list the call in scripts/check-focus-calls.sh with its reason"
  status=1
done <<<"$calls"

while IFS='|' read -r file function reason; do
  [[ -z "$file" ]] && continue
  if [[ -z "$reason" ]]; then
    echo "scripts/check-focus-calls.sh: $file $function is listed without a reason"
    status=1
  elif ! grep -qxF "$file|$function" <<<"$used"; then
    echo "scripts/check-focus-calls.sh: $file $function is listed, but calls setFocus( no more"
    status=1
  fi
done <<<"$allowed"

if [[ $status -ne 0 ]]; then
  echo "check-focus-calls: the focus moves outside its one rule" >&2
fi
exit $status
