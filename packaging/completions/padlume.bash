# bash completion for padlume                              -*- shell-script -*-
# SPDX-License-Identifier: GPL-3.0-or-later

# The controllers as padlume numbers them (1, 2, ...) and their usbfs nodes,
# read from sysfs: asking padlume itself would open the devices.
_padlume_devices()
{
    local root=${_padlume_sysfs:-/sys} dir vendor product bus dev
    local -i n=0
    for dir in "$root"/bus/usb/devices/*; do
        { read -r vendor <"$dir/idVendor" && read -r product <"$dir/idProduct"; } 2>/dev/null ||
            continue
        [[ ${vendor,,} == 1532 && ${product,,} == 0a2e ]] || continue
        n+=1
        echo "$n"
        if { read -r bus <"$dir/busnum" && read -r dev <"$dir/devnum"; } 2>/dev/null &&
            [[ $bus =~ ^[0-9]+$ && $dev =~ ^[0-9]+$ ]]; then
            printf '/dev/bus/usb/%03d/%03d\n' "$((10#$bus))" "$((10#$dev))"
        fi
    done
}

# The USB paths of the connected controllers (1-2, 3-1.4, ...), from sysfs.
_padlume_usb_paths()
{
    local root=${_padlume_sysfs:-/sys} dir vendor product
    for dir in "$root"/bus/usb/devices/*; do
        { read -r vendor <"$dir/idVendor" && read -r product <"$dir/idProduct"; } 2>/dev/null ||
            continue
        [[ ${vendor,,} == 1532 && ${product,,} == 0a2e ]] || continue
        echo "${dir##*/}"
    done
}

# The named colours of CSS Color Module Level 4, which rgb takes as colours.
_padlume_colours()
{
    echo aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue \
        blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue \
        cornsilk crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey \
        darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon \
        darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet \
        deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen \
        fuchsia gainsboro ghostwhite gold goldenrod gray green greenyellow grey honeydew \
        hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon \
        lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey \
        lightpink lightsalmon lightseagreen lightskyblue lightslategray lightslategrey \
        lightsteelblue lightyellow lime limegreen linen magenta maroon mediumaquamarine \
        mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen \
        mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite \
        navy oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen \
        paleturquoise palevioletred papayawhip peachpuff peru pink plum powderblue purple \
        rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell \
        sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan \
        teal thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen
}

_padlume()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --device)
            COMPREPLY=($(compgen -W '$(_padlume_devices)' -- "$cur"))
            return
            ;;
        --usb-path)
            COMPREPLY=($(compgen -W '$(_padlume_usb_paths)' -- "$cur"))
            return
            ;;
        --timeout)
            COMPREPLY=($(compgen -W '250ms 500ms 1s 2s 5s' -- "$cur"))
            return
            ;;
        --led | --varstore)
            return
            ;;
    esac
    $split && return

    # Options may stand anywhere, so find the command word and count the
    # operands before the cursor, stepping over option values.
    local i word command="" mode="" dashdash=false
    local -i operands=0
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if ! $dashdash; then
            case $word in
                --) dashdash=true; continue ;;
                --device | --usb-path | --timeout | --led | --varstore) ((i++)); continue ;;
                -*) continue ;;
            esac
        fi
        if [[ -z $command && $operands -eq 0 ]] && ! $dashdash; then
            command=$word
        else
            operands+=1
            [[ $operands -eq 1 ]] && mode=${word,,}
        fi
    done

    if [[ $cur == -* ]] && ! $dashdash; then
        # Before the command word, any command's options may come.
        local opts='--device --usb-path --timeout --dry-run --keep-detached --verbose -h --help --json'
        case $command in
            "" | help) opts+=' --all --led --varstore --version' ;;
            rgb) [[ $mode == segments ]] || opts+=' --led --varstore'; opts+=' --all' ;;
            brightness) opts+=' --led --varstore --all' ;;
            raw | apply) opts+=' --all' ;;
            list) opts='-h --help --json' ;;
        esac
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi

    case $command in
        "")
            $dashdash || COMPREPLY=($(compgen -W 'rgb brightness raw list help apply' -- "$cur"))
            ;;
        apply)
            [[ $operands -eq 0 ]] && _filedir
            ;;
        help)
            [[ $operands -eq 0 ]] && COMPREPLY=($(compgen -W 'rgb brightness raw list apply' -- "$cur"))
            ;;
        rgb)
            # The mode counts as the first operand: static takes one colour
            # after it, breathe and segments two.
            case $operands:$mode in
                0:*)
                    COMPREPLY=($(compgen -W 'static segments breathe spectrum off' -- "$cur"))
                    ;;
                1:static | [12]:breathe | [12]:breathing | [12]:segments)
                    COMPREPLY=($(compgen -W '$(_padlume_colours)' -- "$cur"))
                    ;;
            esac
            ;;
    esac
} &&
    complete -F _padlume padlume

# ex: filetype=sh
