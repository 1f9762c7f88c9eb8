;redcode-94
;name Seeker
;strategy scanner: steps through the core and bombs every cell that is not empty, except its own
;assert 1
gap     equ     7
        org     advance
probe   sne.i   shot, 12
        jmp     advance
        slt.ab  #shot-probe, probe
        jmp     advance
        mov.i   shot, @probe
advance add.ab  #gap, probe
        jmp     probe
shot    dat     $0, $0
        end
