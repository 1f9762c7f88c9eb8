# Bash completion for kestrune: its commands, each command's options, and the files, directories
# or log an option or command takes.
#
# The commands and options are read from what the program itself prints (kestrune --help), so the
# completion always knows the options of the kestrune being completed, however new. The usage
# lines at the top say which options each command takes, and the name of an option's value says
# what to offer for it: FILE and LOG files, DIR directories, GLOB files (a mask is typed over file
# names), others (numbers, a name, a cell) nothing.
#
# Installed as share/bash-completion/completions/kestrune; to try it from a clone:
#   source completion/kestrune.bash

# Reads `PROGRAM --help` into the arrays:
#   _kestrune_commands        the commands
#   _kestrune_takes[CMD]      the long options of CMD's usage lines (CMD "_" for no command),
#                             space-separated; _kestrune_positional[CMD]: its positional word
#   _kestrune_value[OPT]      the value an option takes (FILE, N, ...), for short and long names
#   _kestrune_long[-x]        the long name of a one-letter option
#   _kestrune_every           the options every command takes (those the usage lines do not list)
_kestrune_read_help() {
  local program=$1 help line section="" word cmd="" in_usage=1 i
  local -a words
  _kestrune_commands=()
  declare -gA _kestrune_takes=() _kestrune_positional=() _kestrune_value=() _kestrune_long=()
  _kestrune_every=""
  help=$(LC_ALL=C "$program" --help 2>/dev/null) || return 1
  while IFS= read -r line; do
    if [[ -z $line ]]; then
      in_usage=0
      continue
    fi
    if ((in_usage)); then
      # "Usage: kestrune evolve [--jobs N] ...", "       kestrune plot LOG [--output FILE]" or a
      # continuation line "                [--hall DIR] ...".
      read -ra words <<<"${line#Usage:}"
      i=0
      if [[ ${words[0]-} == kestrune ]]; then
        cmd=_
        i=1
        if [[ ${words[1]-} =~ ^[a-z][a-z-]*$ ]]; then
          cmd=${words[1]}
          i=2
        fi
        _kestrune_takes[$cmd]+=""
      fi
      for (( ; i < ${#words[@]}; i++)); do
        word=${words[i]#[}
        word=${word%]}
        if [[ $word == --* ]]; then
          _kestrune_takes[$cmd]+=" $word"
        elif [[ $word =~ ^[A-Z]+(\.\.\.)?$ && ${words[i]} != *] && ${words[i - 1]-} != \[--* ]]; then
          _kestrune_positional[$cmd]=$word
        fi
      done
      continue
    fi
    case $line in
      Commands:) section=commands; continue ;;
      Options:) section=options; continue ;;
      [![:space:]]*) section=""; continue ;;
    esac
    if [[ $section == commands && $line =~ ^\ \ ([a-z][a-z-]*)\  ]]; then
      _kestrune_commands+=("${BASH_REMATCH[1]}")
    elif [[ $section == options && $line =~ ^\ +(-([a-zA-Z]),\ +)?(--[a-z][a-z-]*)(\ ([A-Z]+))? ]]; then
      local long=${BASH_REMATCH[3]} short=${BASH_REMATCH[2]} value=${BASH_REMATCH[5]}
      _kestrune_value[$long]=$value
      if [[ -n $short ]]; then
        _kestrune_long[-$short]=$long
        _kestrune_value[-$short]=$value
      fi
    fi
  done <<<"$help"
  # The options no usage line names (--help, --version) go with every command.
  local opt listed
  for opt in "${!_kestrune_value[@]}"; do
    [[ $opt == --* ]] || continue
    listed=0
    for cmd in "${!_kestrune_takes[@]}"; do
      [[ " ${_kestrune_takes[$cmd]} " == *" $opt "* ]] && listed=1
    done
    ((listed)) || _kestrune_every+=" $opt"
  done
  return 0
}

# Offers what a value named NAME may be, for the word CUR.
_kestrune_offer_value() {
  local name=$1 cur=$2
  case $name in
    FILE | FILE... | LOG | GLOB) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    DIR) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    *) COMPREPLY=() ;;
  esac
  # Bash then marks directories with a slash and quotes what needs it.
  compopt -o filenames 2>/dev/null || true
}

_kestrune() {
  local cur=${COMP_WORDS[COMP_CWORD]} program=${COMP_WORDS[0]}
  local prev="" i word cmd=_ long
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  [[ $program == "~"* ]] && program=$HOME${program#\~}
  _kestrune_read_help "$program" || return 0

  # The command: the first word that names one, past the values of options.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -* ]]; then
      long=${_kestrune_long[$word]-$word}
      if [[ $word != *=* && -n ${_kestrune_value[$long]-} ]]; then
        # Its value follows, as the next word or (where bash splits words at "=") after "=".
        ((i++))
        [[ ${COMP_WORDS[i]-} == = ]] && ((i++))
      fi
      continue
    fi
    local c
    for c in "${_kestrune_commands[@]}"; do
      if [[ $word == "$c" ]]; then
        cmd=$c
        break 2
      fi
    done
  done

  # The value of an option: after it, or after its "=" (a word of its own where bash splits words
  # at "=", as it does by default; else a part of this word).
  if [[ $cur == --*=* ]]; then
    long=${cur%%=*}
    [[ -n ${_kestrune_value[$long]-} ]] || return 0
    _kestrune_offer_value "${_kestrune_value[$long]}" "${cur#*=}"
    COMPREPLY=("${COMPREPLY[@]/#/$long=}")
    return 0
  fi
  if [[ $cur == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    cur=""
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  if [[ $prev == -* && $prev != *=* ]]; then
    long=${_kestrune_long[$prev]-$prev}
    if [[ -n ${_kestrune_value[$long]-} ]]; then
      _kestrune_offer_value "${_kestrune_value[$long]}" "$cur"
      return 0
    fi
  fi

  if [[ $cur == -* ]]; then
    local opts="${_kestrune_takes[$cmd]-} $_kestrune_every" short
    for short in "${!_kestrune_long[@]}"; do
      [[ " $opts " == *" ${_kestrune_long[$short]} "* ]] && opts+=" $short"
    done
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
    return 0
  fi
  if [[ $cmd == _ ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_kestrune_commands[*]}" -- "$cur")
    return 0
  fi
  [[ -n ${_kestrune_positional[$cmd]-} ]] && _kestrune_offer_value "${_kestrune_positional[$cmd]}" "$cur"
  return 0
}

complete -F _kestrune kestrune
