;redcode-94
;name Paper Boat
;strategy replicator: copies its eight lines far ahead, starts the copy, copies again further on
;assert 1
hop     equ     2667
step    equ     1001
        org     start
count   dat     #0, #0
start   mov.ab  #8, count
copy    mov.i   <count, <dest
        jmn.b   copy, count
        add.ab  #1, dest
        spl     @dest
        add.ab  #step+7, dest
dest    jmp     start, #hop+1
        end
